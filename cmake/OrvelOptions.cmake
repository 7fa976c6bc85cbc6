# Build-wide options: instruction-set baseline, sanitizers, warnings, optional parts.

# The baseline runs on every x86-64 CPU of the last fifteen years; the hot kernels are built
# additionally for x86-64-v3 and x86-64-v4 and chosen at run time (ORVEL_KERNEL_VARIANTS).
set(ORVEL_ISA "x86-64-v2" CACHE STRING "Instruction-set baseline passed to -march (x86-64-v2, x86-64-v3, x86-64-v4, native)")
set_property(CACHE ORVEL_ISA PROPERTY STRINGS x86-64-v2 x86-64-v3 x86-64-v4 native)
option(ORVEL_KERNEL_VARIANTS "Build the hot kernels also for x86-64-v3 and x86-64-v4, chosen at run time" ON)
set(ORVEL_SANITIZER "" CACHE STRING "Sanitizer build: empty, address (ASan+UBSan) or thread (TSan)")
set_property(CACHE ORVEL_SANITIZER PROPERTY STRINGS "" address thread)
option(ORVEL_WITH_JUCE "Build the processor, editor and deliverables (needs JUCE)" ON)
option(ORVEL_BUILD_TESTS "Build the tests" ON)
option(ORVEL_BUILD_BENCH "Build the benchmarks" ON)

if(ORVEL_ISA)
  add_compile_options(-march=${ORVEL_ISA})
endif()
add_compile_definitions(ORVEL_ISA_NAME="${ORVEL_ISA}")

if(ORVEL_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(ORVEL_SANITIZED=1)
elseif(ORVEL_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(ORVEL_SANITIZED=1)
elseif(ORVEL_SANITIZER)
  message(FATAL_ERROR "Unknown ORVEL_SANITIZER '${ORVEL_SANITIZER}'")
endif()

# Curated warnings, linked by every target of ours (never by third-party code).
add_library(orvel_warnings INTERFACE)
target_compile_options(orvel_warnings INTERFACE -Wall -Wextra)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  include(${CMAKE_CURRENT_LIST_DIR}/OrvelWindows.cmake)
else()
  find_package(Eigen3 3.4 REQUIRED NO_MODULE)
  find_package(nlohmann_json 3.11 REQUIRED)
endif()

# Sanitizer builds use their own build type: -O1 without debug info keeps the Eigen-heavy
# sources quick to compile while the checks (and Eigen's own assertions) stay on.
set(CMAKE_CXX_FLAGS_SANITIZE "-O1" CACHE STRING "C++ flags of the Sanitize build type")
set(CMAKE_C_FLAGS_SANITIZE "-O1" CACHE STRING "C flags of the Sanitize build type")
