# Shared by the mingw-w64 toolchain files; expects `triple`.
# clang 16 and lld 16, the one pair here that can emit Control Flow Guard,
# over mingw-w64's headers and C runtime and GCC's libstdc++ and libgcc.
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# clang does not find the C++ library of Debian's mingw GCC by itself.
set(gcc_dir /usr/lib/gcc/${triple}/12-posix)
set(CMAKE_CXX_FLAGS_INIT "-isystem ${gcc_dir}/include/c++ -isystem ${gcc_dir}/include/c++/${triple}")
# Static: the programs import only system DLLs (no libstdc++, libgcc or
# winpthread beside the exe). lld-16 by its full name: a plain ld.lld on
# PATH may be another version's. The posix build of libstdc++ locks through
# winpthread, which g++ names by itself and clang does not (lld finds what
# it needs in any order; a program that takes nothing from it links none).
# -B: GCC's own crtbegin.o and crtend.o, as g++ links them, which register
# the unwind tables that 32-bit exceptions need; mingw-w64's do not.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -fuse-ld=lld-16 -L${gcc_dir} -B${gcc_dir} -lpthread")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ${wine_run_options})
