# Cross-compiles the 32-bit Windows program on Linux with Debian's MinGW-w64 (g++-mingw-w64-i686):
#   cmake --toolchain cmake/mingw-i686.cmake -B build-windows
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_SYSTEM_VERSION 6.1)  # Windows 7

set(PARCELSCOPE_MINGW i686-w64-mingw32)
# The POSIX thread flavour of the compiler has all of the C++ standard library's threads, linked
# statically like the rest of the runtime; either flavour builds the program.
find_program(CMAKE_CXX_COMPILER NAMES ${PARCELSCOPE_MINGW}-g++-posix ${PARCELSCOPE_MINGW}-g++)
find_program(CMAKE_C_COMPILER NAMES ${PARCELSCOPE_MINGW}-gcc-posix ${PARCELSCOPE_MINGW}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${PARCELSCOPE_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PARCELSCOPE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
