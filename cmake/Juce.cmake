# JUCE modules compiled once into static libraries.
#
# vantor_juce serves both bundles and every unit test, and hides its symbols as
# all bundle code does. vantor_juce_hosting adds JUCE's VST3 hosting (which the
# plug-ins must not carry, as its copy of the VST3 SDK would clash with the
# client's) and serves the test host and the integration tests; it keeps its
# symbols visible, so that a test host can export its JUCE as some hosts do.
# Consumers get the modules' include paths and definitions but not their
# sources, so nothing is compiled twice.
find_package(JUCE 7.0.5 CONFIG REQUIRED)

find_package(PkgConfig REQUIRED)
pkg_check_modules(VANTOR_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)
find_library(VANTOR_FFTW3F_STATIC NAMES libfftw3f.a REQUIRED)

set(VANTOR_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_DSP_USE_STATIC_FFTW=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

function(vantor_add_juce_library name)
    cmake_parse_arguments(ARG "" "" "DEFINITIONS;MODULES" ${ARGN})
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE ${ARG_MODULES}
        PUBLIC juce::juce_recommended_config_flags
               juce::pkgconfig_JUCE_IMG_LINUX_DEPS
               PkgConfig::VANTOR_CODECS
               ${VANTOR_FFTW3F_STATIC})
    target_compile_definitions(${name} PUBLIC ${VANTOR_JUCE_DEFINITIONS} ${ARG_DEFINITIONS})
    # Re-export what the modules give their own sources, without the sources.
    target_compile_definitions(${name} INTERFACE
        $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_include_directories(${name} INTERFACE
        $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

set(VANTOR_JUCE_MODULES
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
    juce::juce_audio_basics juce::juce_audio_formats juce::juce_audio_processors
    juce::juce_dsp)

vantor_add_juce_library(vantor_juce
    MODULES ${VANTOR_JUCE_MODULES}
    DEFINITIONS JUCE_PLUGINHOST_VST3=0)
vantor_bundle_code(vantor_juce)

if(VANTOR_FULL_BUILD)
    # With its assertions logged, the test host learns of calls that plug-ins
    # make into the hosting from threads other than its message thread.
    vantor_add_juce_library(vantor_juce_hosting
        MODULES ${VANTOR_JUCE_MODULES}
        DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_LOG_ASSERTIONS=1)
endif()
