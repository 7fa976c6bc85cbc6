# The processor, the editor and the two deliverables on JUCE.
#
# `orvel_shared` is JUCE's plug-in "shared code" static library: subsystems 1 to 3 plus the JUCE
# modules. The VST3 module (orvel_shared_VST3 -> Orvel.vst3), the standalone program
# (orvel_shared_Standalone -> "Orvel Standalone"), the tests and the benchmarks all link it, so
# every one of them runs exactly the shipped code built with the shipped flags.
#
# Linux builds use Debian's JUCE package and the system codecs. Debian's package has its bundled
# codecs stripped and Debian has no MinGW builds of them, so Windows builds use the unchanged
# upstream JUCE tree instead, which compiles its bundled copies (and its host juceaide).

set(_orvel_default_juce_source "")
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  get_filename_component(_orvel_default_juce_source "${PROJECT_SOURCE_DIR}/../shared/third_party/juce-7.0.5" ABSOLUTE)
endif()
set(ORVEL_JUCE_SOURCE_DIR "${_orvel_default_juce_source}" CACHE PATH
  "Upstream JUCE 7.0.5 source folder to build against (needed for Windows); empty: the installed JUCE package")

if(ORVEL_JUCE_SOURCE_DIR)
  if(NOT EXISTS "${ORVEL_JUCE_SOURCE_DIR}/modules/juce_core/juce_core.h")
    message(FATAL_ERROR "ORVEL_JUCE_SOURCE_DIR: no JUCE source tree at '${ORVEL_JUCE_SOURCE_DIR}'")
  endif()
  # JUCE configures and builds its host juceaide in a CMake run of its own: through ccache too.
  if(ORVEL_CCACHE)
    set(ENV{CMAKE_C_COMPILER_LAUNCHER} "${ORVEL_CCACHE}")
    set(ENV{CMAKE_CXX_COMPILER_LAUNCHER} "${ORVEL_CCACHE}")
  endif()
  add_subdirectory(${ORVEL_JUCE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/juce EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(JUCE 7.0.5 CONFIG REQUIRED)
endif()

# Debian's JUCE builds against the system codecs but its CMake package does not link them.
# The FLAC reader stays on for impulse responses (the impulse-response reader refuses Ogg Vorbis
# before the framework sees it; the module is left as it is built everywhere). Only there:
# in a cross build the lookup would find the host's Linux libraries.
add_library(orvel_codecs INTERFACE)
if(NOT ORVEL_JUCE_SOURCE_DIR AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ORVEL_SYSTEM_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg libpng libjpeg zlib)
  target_link_libraries(orvel_codecs INTERFACE PkgConfig::ORVEL_SYSTEM_CODECS)
  # Background pictures are decoded by the editor itself (editor/background/BitmapDecoder): PNG
  # and JPEG through the libraries above, GIF through giflib.
  pkg_check_modules(ORVEL_GIF REQUIRED IMPORTED_TARGET libgif)
  target_link_libraries(orvel_codecs INTERFACE PkgConfig::ORVEL_GIF)
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # ... and on Windows through the Windows Imaging Component.
  target_link_libraries(orvel_codecs INTERFACE windowscodecs ole32 uuid)
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # JUCE compiles each program's version resource.
  enable_language(RC)
endif()

# JUCE configuration shared by everything compiled against orvel_shared (one configuration, so
# no class layout differs between the library and its users). SYSTEM keeps JUCE's warnings its own.
add_library(orvel_juce_config INTERFACE)
target_include_directories(orvel_juce_config SYSTEM INTERFACE ${JUCE_MODULES_DIR})
target_compile_definitions(orvel_juce_config INTERFACE
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_USE_LAME_AUDIO_FORMAT=0
  JUCE_USE_WINDOWS_MEDIA_FORMAT=0
  JUCE_PLUGINHOST_VST3=0
  JUCE_PLUGINHOST_LADSPA=0
  JUCE_PLUGINHOST_LV2=0
  JUCE_JACK=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_VST3_CAN_REPLACE_VST2=1
  JUCE_USE_XRENDER=0)

juce_add_plugin(orvel_shared
  PRODUCT_NAME "Orvel"
  PLUGIN_NAME "Tarn"
  COMPANY_NAME "Orvel"
  COMPANY_WEBSITE ""
  COMPANY_EMAIL ""
  DESCRIPTION "Tarn"
  VERSION 0.2.0
  PLUGIN_MANUFACTURER_CODE Tarn
  PLUGIN_CODE Tarn
  FORMATS VST3 Standalone
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT TRUE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS FALSE
  VST3_CATEGORIES Fx
  COPY_PLUGIN_AFTER_BUILD FALSE)

# Deliverables land in <build>/artefacts/VST3/Orvel.vst3 and <build>/artefacts/Standalone/.
set_target_properties(orvel_shared PROPERTIES
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/artefacts
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/artefacts
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/artefacts)

target_link_libraries(orvel_shared
  PUBLIC orvel_juce_config orvel_model_engine
  PRIVATE juce::juce_audio_utils juce::juce_dsp orvel_codecs)

# Our warnings go on our own sources only (set per source file in each folder), never on the
# JUCE module sources compiled into the same library.
get_target_property(ORVEL_WARNING_FLAGS orvel_warnings INTERFACE_COMPILE_OPTIONS)
target_include_directories(orvel_shared PUBLIC ${PROJECT_SOURCE_DIR})

add_subdirectory(processor)
add_subdirectory(editor)
add_subdirectory(resources)
add_subdirectory(deliverables/plugin)
add_subdirectory(deliverables/standalone)
add_subdirectory(deliverables/svg-render)
orvel_place_svg_render(orvel_shared_VST3)
orvel_place_svg_render(orvel_shared_Standalone)
