# Shared build settings for the system's code, its modules, tests and benchmarks.

if(CALDRIS_SANITIZE)
    add_compile_options(-fsanitize=${CALDRIS_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${CALDRIS_SANITIZE})
endif()

# The Debug test run: a JUCE assertion fails the test that hits it (tests/support/TestMain.cpp).
option(CALDRIS_ASSERTIONS_FAIL_TESTS "Route JUCE assertions to a test failure (Debug test builds)" OFF)
if(CALDRIS_ASSERTIONS_FAIL_TESTS)
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/JuceAssertionHook.h>")
endif()

# JUCE's Debug flags (-g -O0) would come after the build type's own; let the build type decide, so
# that CI can build its Debug test run with light optimisation.
set_property(TARGET juce_recommended_config_flags PROPERTY INTERFACE_COMPILE_OPTIONS "$<$<CONFIG:Release>:-O3>")

# Settings every JUCE translation unit of ours must agree on.
set(CALDRIS_JUCE_DEFINITIONS
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# Links a target (test, benchmark, module wrapper) against the system's static library and
# gives it the same JUCE headers and definitions the library was compiled with.
function(caldris_use_core target)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:CaldrisEQ,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:CaldrisEQ,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE CaldrisEQ)
endfunction()
