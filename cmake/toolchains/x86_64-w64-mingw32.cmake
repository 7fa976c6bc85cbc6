# Cross build for Windows x64 with Debian's MinGW-w64 (GCC, POSIX threads), run under Wine.
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
#
# Needs the packages of scripts/setup-windows.sh; the project finds Wine itself and runs the
# tests under it (cmake/OrvelWindows.cmake). The built programs and the VST3 module carry
# their C++ runtime and winpthreads statically: they need no MinGW DLLs beside them.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ORVEL_MINGW_PREFIX x86_64-w64-mingw32)
# The -posix variants: std::thread and std::mutex need the POSIX thread model.
set(CMAKE_C_COMPILER ${ORVEL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVEL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVEL_MINGW_PREFIX}-windres)

# Libraries and headers come from the MinGW sysroot only: the host's would be Linux builds.
# Programs (juceaide, wine, xvfb-run) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${ORVEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

