# The look-and-feel and the embedded logo.

# Starts JUCE's GUI once per test program; linked as objects so that its
# registration runs. Every GUI test program links it.
find_package(X11 REQUIRED)
add_library(vantor_gui_test_environment OBJECT
    tests/shared/JuceGuiEnvironment.cpp
    tests/shared/WindowManagerAtoms.cpp)
target_include_directories(vantor_gui_test_environment PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vantor_gui_test_environment PUBLIC vantor_juce X11::X11 GTest::gtest)

vantor_add_unit_test(vantor_shared_tests
    SOURCES tests/shared/TerminalLookAndFeelTest.cpp
            tests/shared/KorvoLogoTest.cpp
    LIBS vantor_shared vantor_gui_test_environment
    LABELS gui)
target_compile_definitions(vantor_shared_tests PRIVATE
    VANTOR_LOGO_FILE="${PROJECT_SOURCE_DIR}/shared/KORVO_LOGO.png")

vantor_add_integration_test(vantor_bundle_resource_tests
    SOURCES tests/shared/BundleResourceTableTest.cpp
    LIBS vantor_logo ${CMAKE_DL_LIBS}
    BUNDLES VantorAudio VantorSlicer)

# The bundles beside each other and beside a host's own JUCE. The exporting host
# is a JUCE host linked with -rdynamic, as some JUCE-based hosts are.
if(VANTOR_FULL_BUILD)
    add_executable(vantor_exporting_host
        tests/shared/ExportingHost.cpp
        tests/shared/HostRound.cpp)
    target_include_directories(vantor_exporting_host PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(vantor_exporting_host PRIVATE vantor_test_host)
    set_target_properties(vantor_exporting_host PROPERTIES ENABLE_EXPORTS ON)
endif()

vantor_add_integration_test(vantor_bundle_isolation_tests
    SOURCES tests/shared/BundleIsolationTest.cpp
            tests/shared/HostRound.cpp
    BUNDLES VantorAudio VantorSlicer)

if(VANTOR_FULL_BUILD)
    add_dependencies(vantor_bundle_isolation_tests vantor_exporting_host)
    target_compile_definitions(vantor_bundle_isolation_tests PRIVATE
        VANTOR_EXPORTING_HOST="$<TARGET_FILE:vantor_exporting_host>")
endif()
