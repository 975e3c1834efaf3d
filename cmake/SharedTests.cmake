# The look-and-feel and the embedded logo.
vantor_add_unit_test(vantor_shared_tests
    SOURCES tests/shared/JuceGuiEnvironment.cpp
            tests/shared/TerminalLookAndFeelTest.cpp
            tests/shared/KorvoLogoTest.cpp
    LIBS vantor_shared
    LABELS gui)
target_compile_definitions(vantor_shared_tests PRIVATE
    VANTOR_LOGO_FILE="${PROJECT_SOURCE_DIR}/shared/KORVO_LOGO.png")
