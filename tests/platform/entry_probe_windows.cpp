// The launcher's entry, main, with its whole sequence, run inside a program
// that then shows the error mode the entry left for the process (and so for
// the child, which inherits it on Windows; Wine does not pass it on, so the
// child cannot show it there). main.cpp is compiled here as launcherMain.
// Windows code only.
#include <windows.h>

#include <cstdio>

int launcherMain(int argc, char** argv);

int main(int argc, char** argv) {
    SetErrorMode(0);
    const int status = launcherMain(argc, argv);
    std::printf("error mode %u\n", GetErrorMode());
    return status;
}
