# Windows x64 builds: cross builds with MinGW-w64 (cmake/toolchains/x86_64-w64-mingw32.cmake)
# whose tests run under Wine. What the Linux build takes from Debian's packages comes from here.

if(NOT MINGW OR NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "Windows builds are cross builds with MinGW-w64: "
                      "-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake")
endif()
if(ORVEL_SANITIZER)
  message(FATAL_ERROR "No sanitizer builds for Windows")
endif()

# GCC cannot keep 32-byte alignment of stack slots on Win64, yet emits aligned AVX moves for
# them (GCC bug 54412); the assembler turns every aligned vector move into an unaligned one,
# which costs nothing on AVX-era processors. JUCE's largest sources overflow COFF's section limit.
add_compile_options(-Wa,-muse-unaligned-vector-move -Wa,-mbig-obj)
# M_PI and friends, which glibc gives every C++ program and MinGW only on request.
add_compile_definitions(_USE_MATH_DEFINES)

# Eigen and nlohmann json are header-only: the host's headers serve. Not through their CMake
# packages, whose include folder /usr/include would put glibc's headers before MinGW's.
find_path(ORVEL_EIGEN_INCLUDE_DIR signature_of_eigen3_matrix_library PATHS /usr/include/eigen3
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(ORVEL_NLOHMANN_JSON_PARENT nlohmann/json.hpp PATHS /usr/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(ORVEL_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${ORVEL_HOST_HEADERS})
file(CREATE_LINK ${ORVEL_NLOHMANN_JSON_PARENT}/nlohmann ${ORVEL_HOST_HEADERS}/nlohmann SYMBOLIC)

add_library(Eigen3::Eigen INTERFACE IMPORTED)
set_target_properties(Eigen3::Eigen PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ORVEL_EIGEN_INCLUDE_DIR})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ORVEL_HOST_HEADERS})

# Google Benchmark has no MinGW build.
if(ORVEL_BUILD_BENCH)
  message(STATUS "Windows build: no benchmarks (Google Benchmark has no MinGW build)")
  set(ORVEL_BUILD_BENCH OFF)
endif()

if(ORVEL_BUILD_TESTS)
  # GoogleTest built for MinGW from Debian's sources, under the names FindGTest gives on Linux.
  set(ORVEL_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources built for Windows")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${ORVEL_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(_orvel_gtest_target gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_orvel_gtest_target})
      add_library(GTest::${_orvel_gtest_target} ALIAS ${_orvel_gtest_target})
    endif()
  endforeach()

  # Tests run under Wine in a prefix of their own inside the build folder (created on first use,
  # never the user's ~/.wine), quietly and without Wine's Mono and Gecko installer prompts.
  find_program(ORVEL_WINE wine REQUIRED)
  set(ORVEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH "Wine prefix the Windows tests run in")
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${ORVEL_WINEPREFIX} WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml= ${ORVEL_WINE})
  endif()
  # Test discovery runs Wine: at test time, not in the middle of the build.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
