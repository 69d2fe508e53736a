# Cross build for Windows on ARM (ARM64) with mingw-w64's headers. Its
# programs run under arm64 Wine, which runs here through qemu-user.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(triple aarch64-w64-mingw32)
set(wine_run_options --arm64)
# Debian has no mingw-w64 runtime for ARM64: tools/cross/arm64-runtime builds one
# once per machine (about 12 minutes, in the first configure) and names its
# folder: mingw-w64's headers, C runtime (UCRT) and import libraries,
# compiler-rt's builtins in a clang resource folder of its own, and static
# libunwind, libc++abi and libc++, which the test programs link in place of
# GCC's libstdc++.
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../tools/cross/arm64-runtime
                OUTPUT_VARIABLE sysroot OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(CMAKE_SYSROOT ${sysroot})
# printf and its kin from mingw-w64's own code in the exe: arm64 Wine's UCRT
# crashes in every function that takes a va_list (Windows does not).
# libc++abi's headers would declare its functions (__cxa_demangle) imported
# from a DLL, and every link would warn (LNK4217) that the static library
# defines them.
set(flags "-D__USE_MINGW_ANSI_STDIO=1 -D_LIBCXXABI_DISABLE_VISIBILITY_ANNOTATIONS")
set(CMAKE_C_FLAGS_INIT "${flags}")
# libc++, and compiler-rt's builtins and libunwind from the runtime's own
# resource folder; no warning in a link that takes none (-nostdlib). A flag
# string goes into the command lines as it is: a path in it is quoted, for
# a cache folder with a blank in its path (CMAKE_SYSROOT CMake quotes itself).
set(CMAKE_CXX_FLAGS_INIT "${flags} --start-no-unused-arguments -stdlib=libc++ --end-no-unused-arguments")
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " --start-no-unused-arguments \"-resource-dir=${sysroot}/clang\""
       " -rtlib=compiler-rt -unwindlib=libunwind --end-no-unused-arguments")
# Debian's GNU windres has no ARM64 target; LLVM's takes the target triple,
# and its preprocessor (clang) the headers' folder. Started from LLVM 16's own
# folder, it runs the clang beside it; as llvm-windres-16 it would run the
# clang on PATH, of whatever version that is.
set(CMAKE_RC_COMPILER /usr/lib/llvm-16/bin/llvm-windres)
set(CMAKE_RC_FLAGS_INIT "--target=${triple} \"--preprocessor-arg=--sysroot=${sysroot}\"")
# A build folder keeps the resource folder and the resource compiler's
# headers in its cache: after a version change, configure a new one.
