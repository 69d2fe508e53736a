/*
 * Sets the process error mode before any path probe or child start.
 */
#include "base/own_process.hpp"
#include "cmd/zelb-import/launch.hpp"

int main(int argc, char** argv) {
    setProcessErrorMode();
    runLauncher(ownArguments(argc, argv));
    return 0;
}
