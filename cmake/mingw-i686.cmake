# Cross build for 32-bit Windows with mingw-w64: the shipped launcher.
# Its programs run under 32-bit Wine, which runs here through qemu-user.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(triple i686-w64-mingw32)
set(wine_run_options --32-bit)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-gcc.cmake)
