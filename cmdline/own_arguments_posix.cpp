// The host build's own arguments: the C runtime has split them already.
// POSIX code only.
#include "cmdline/cmdline.hpp"

ArgumentList ownArguments(int argc, char** argv) { return ArgumentList(argv, argv + argc); }
