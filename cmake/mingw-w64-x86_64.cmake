# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 toolchain (the
# posix thread model, which C++ threads and Qt need). Used for Qt itself and
# for the client: scripts/windows/build-qt, scripts/windows/build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(zarp_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${zarp_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${zarp_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${zarp_mingw}-windres)

# Headers, libraries and CMake packages come from the MinGW sysroot and from
# the prefixes named in CMAKE_PREFIX_PATH (the cross-built Qt); programs
# that run during the build come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${zarp_mingw} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
