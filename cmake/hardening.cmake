# The exploit mitigations Windows offers, for the exes that ship and for the
# test program that proves them at run time: both get the same flags and the
# same start-up pieces (cmd/zelb-import/startup_windows.cpp).
#   ASLR with relocations kept (and high-entropy addresses on x64), DEP,
#   Terminal Server aware, stack cookies the loader randomises, Control Flow
#   Guard, CET shadow-stack compatible, and on x86 no SEH handlers at all.
# The stack protector is a compile flag only: on the link line clang would
# add libssp, whose guard set-up imports ADVAPI32.dll.
function(zelb_harden target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmd/zelb-import/startup_windows.cpp)
  target_compile_options(${target} PRIVATE -fstack-protector-strong -mguard=cf)
  target_link_options(${target} PRIVATE
    -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware -Wl,--guard-cf
    -Wl,-Xlink=-cetcompat -Wl,-Xlink=-entry:zelbEntryPoint)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_link_options(${target} PRIVATE -Wl,--high-entropy-va)
  else()
    target_link_options(${target} PRIVATE -Wl,--no-seh)
  endif()
endfunction()
