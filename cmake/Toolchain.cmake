# Compiler, language level, build type and the compiler cache.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# vantor_bundle_code(targets...): libraries compiled into a bundle hide their
# symbols, so that the bundle's own calls bind inside it and never to another
# JUCE in the host's process.
function(vantor_bundle_code)
    set_target_properties(${ARGN} PROPERTIES
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# A sanitizer build (-DVANTOR_SANITIZE=ON) builds only the unit tests, with
# AddressSanitizer and UndefinedBehaviorSanitizer on everything, JUCE included.
option(VANTOR_SANITIZE "Build the unit tests with ASan and UBSan" OFF)
if(VANTOR_SANITIZE)
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# Bundles, the test host and the benchmarks are skipped by the sanitizer build.
set(VANTOR_FULL_BUILD ON)
if(VANTOR_SANITIZE)
    set(VANTOR_FULL_BUILD OFF)
endif()
