# Shared by the mingw-w64 toolchain files; expects `triple`, `sysroot` (where
# the target's headers and libraries are) and `wine_run_options`.
# clang 16 and lld 16, the one pair here that can emit Control Flow Guard.
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER_TARGET ${triple})
set(CMAKE_FIND_ROOT_PATH ${sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static: the programs import only system DLLs (no C++ runtime or thread
# library beside the exe). lld-16 by its full name: a plain ld.lld on PATH
# may be another version's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -fuse-ld=lld-16")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/cross/wine-run ${wine_run_options})
