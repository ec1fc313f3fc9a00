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

# Our own code builds free of warnings and a new warning fails the build. Each target's own sources
# (those listed in the tree, not JUCE's module sources, which JUCE's targets add to ours, nor
# generated ones) build with JUCE's recommended warnings as errors; JUCE's and the VST3 SDK's
# headers are system headers to them, so their warnings stay JUCE's.
option(CALDRIS_WARNINGS_AS_ERRORS "Fail the build on a warning in our own sources" ON)

function(caldris_check_warnings target)
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(imported OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        return()
    endif()

    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)

    # Sources that our interface libraries (a test main, the allocation counter) hand their users.
    get_target_property(libraries ${target} LINK_LIBRARIES)
    foreach(library IN LISTS libraries)
        if(NOT TARGET "${library}")
            continue()
        endif()
        get_target_property(library_type ${library} TYPE)
        get_target_property(library_imported ${library} IMPORTED)
        if(library_type STREQUAL "INTERFACE_LIBRARY" AND NOT library_imported)
            get_target_property(handed ${library} INTERFACE_SOURCES)
            if(handed)
                list(APPEND sources ${handed})
            endif()
        endif()
    endforeach()

    set(own)
    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(c|cc|cpp|cxx)$")
            continue()
        endif()
        if(NOT IS_ABSOLUTE "${source}")
            set(source "${source_dir}/${source}")
        endif()
        cmake_path(NORMAL_PATH source)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${source}" NORMALIZE in_tree)
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${source}" NORMALIZE generated)
        if(in_tree AND NOT generated)
            list(APPEND own "${source}")
        endif()
    endforeach()
    if(NOT own)
        return()
    endif()

    # On the sources alone, so that JUCE's own translation units in the same targets build as before.
    # A folder given with -I and -isystem is searched as a system folder (joined: a source option
    # can't keep the two words together).
    get_target_property(warnings juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
    set_property(SOURCE ${own} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
        ${warnings} -Werror
        "-isystem${JUCE_MODULES_DIR}"
        "-isystem${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
endfunction()

# Every target of the tree, from `directory` down.
function(caldris_collect_targets directory result)
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        caldris_collect_targets("${subdirectory}" more)
        list(APPEND targets ${more})
    endforeach()
    set(${result} ${targets} PARENT_SCOPE)
endfunction()
