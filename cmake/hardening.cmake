# How the exes that ship are built, and the test program that proves their
# exploit mitigations at run time: both get the same flags, the same
# start-up pieces (cmd/zelb-import/startup_windows.cpp) and no C runtime.
#   ASLR with relocations kept (and high-entropy addresses on x64 and ARM64),
#   DEP, Terminal Server aware, stack cookies the loader randomises, Control
#   Flow Guard; on x86 and x64 CET shadow-stack compatible, on x64 an EH
#   continuation table, on x86 no SEH handlers at all, and on ARM64 return
#   addresses signed (pointer authentication with the B key: pacibsp and
#   autibsp).
# The stack protector is a compile flag only: on the link line clang would
# add libssp, whose guard set-up imports ADVAPI32.dll.
#   No C runtime: no start-up objects, no msvcrt.dll, no libgcc or libstdc++
# archives. The entry point runs main; the few C functions the compiler and
# the standard library's headers call come from cmd/zelb-import/runtime.cpp,
# the rest from KERNEL32.dll.
function(zelb_harden target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmd/zelb-import/startup_windows.cpp
                                   ${PROJECT_SOURCE_DIR}/cmd/zelb-import/runtime.cpp)
  target_compile_options(${target} PRIVATE -fstack-protector-strong -mguard=cf)
  # Plain objects even where the program is optimised at link time: the
  # linker and the code generator call on what these define (the load
  # configuration, __main, the C functions) after the program's own code is
  # compiled. The C functions are loops that the compiler must never turn
  # back into calls of the very functions they are in.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/cmd/zelb-import/startup_windows.cpp TARGET_DIRECTORY ${target}
                              PROPERTIES COMPILE_OPTIONS -fno-lto)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/cmd/zelb-import/runtime.cpp TARGET_DIRECTORY ${target}
                              PROPERTIES COMPILE_OPTIONS "-fno-lto;-fno-builtin")
  target_link_options(${target} PRIVATE
    -nostdlib -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware -Wl,--guard-cf -Wl,-Xlink=-entry:zelbEntryPoint
    # Every section costs at least one 512-byte block of the file: the CFG
    # pointers and the debug directory (which carries the CET flag) go with
    # the other read-only data.
    -Wl,-Xlink=-merge:.00cfg=.rdata -Wl,-Xlink=-merge:.buildid=.rdata)
  target_link_libraries(${target} PRIVATE kernel32)
  if(zelb_arch STREQUAL "arm64")
    target_compile_options(${target} PRIVATE -mbranch-protection=pac-ret+b-key)
  else()
    target_link_options(${target} PRIVATE -Wl,-Xlink=-cetcompat)
    if(zelb_arch STREQUAL "x64")
      # EH continuation table: the compiler lists the places where exception
      # handlers resume, lld gathers them and sets the flag. Given on its own
      # after --guard-cf, -guard:ehcont drops the long-jump table: this one
      # names all three.
      target_compile_options(${target} PRIVATE "SHELL:-Xclang -ehcontguard")
      target_link_options(${target} PRIVATE "SHELL:-Xlinker -Xlink=-guard:cf,longjmp,ehcont")
    endif()
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_link_options(${target} PRIVATE -Wl,--high-entropy-va)
  else()
    target_link_options(${target} PRIVATE -Wl,--no-seh)
  endif()
endfunction()

