# The x86 and x64 builds: mingw-w64's headers and C runtime and GCC's
# libstdc++ and libgcc, from Debian's mingw packages; expects `triple`.
set(sysroot /usr/${triple})
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(CMAKE_RC_COMPILER ${triple}-windres)
# clang does not find the C++ library of Debian's mingw GCC by itself.
set(gcc_dir /usr/lib/gcc/${triple}/12-posix)
set(CMAKE_CXX_FLAGS_INIT "-isystem ${gcc_dir}/include/c++ -isystem ${gcc_dir}/include/c++/${triple}")
# The posix build of libstdc++ locks through winpthread, which g++ names by
# itself and clang does not (lld finds what it needs in any order; a program
# that takes nothing from it links none).
# -B: GCC's own crtbegin.o and crtend.o, as g++ links them, which register
# the unwind tables that 32-bit exceptions need; mingw-w64's do not.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -L${gcc_dir} -B${gcc_dir} -lpthread")
