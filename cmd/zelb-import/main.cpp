#include "cmd/zelb-import/launch.hpp"
#include "process/start_child.hpp"

int main(int argc, char** argv) {
    setProcessErrorMode();
    runLauncher(ownArguments(argc, argv));
    return 0;
}
