# Helpers shared by the library, the tools, the tests and the benchmarks.

set(SKELDER_WARNINGS -Wall -Wextra)

# Our own sources get warnings; JUCE's module sources in the same target do not.
function(skelder_own_sources target)
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "${SKELDER_WARNINGS}")
    target_sources(${target} PRIVATE ${ARGN})
endfunction()

function(skelder_configure_library target)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
    skelder_own_sources(${target} ${sources})

    # Registration facts in C++ form for the generated header.
    foreach(flag IS_SYNTH MIDI_INPUT SUPPORTS_BYPASS)
        if(SKELDER_${flag})
            set(SKELDER_${flag}_CXX true)
        else()
            set(SKELDER_${flag}_CXX false)
        endif()
    endforeach()
    set(SKELDER_STEM_FORMAT_ROWS "")
    foreach(format ${SKELDER_STEM_FORMATS})
        string(REPLACE ":" ", " row "${format}")
        string(APPEND SKELDER_STEM_FORMAT_ROWS "{ ${row} }, ")
    endforeach()

    set(SKELDER_GENERATED ${PROJECT_BINARY_DIR}/generated)
    configure_file(${PROJECT_SOURCE_DIR}/src/core/PluginInfo.h.in
                   ${SKELDER_GENERATED}/PluginInfo.h @ONLY)
    string(LENGTH "${SKELDER_UPDATE_PUBLIC_KEY}" key_length)
    if(NOT key_length EQUAL 64 OR NOT SKELDER_UPDATE_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$")
        message(FATAL_ERROR "SKELDER_UPDATE_PUBLIC_KEY must be 64 hex digits")
    endif()
    string(REGEX REPLACE "(..)" "0x\\1, " SKELDER_UPDATE_PUBLIC_KEY_BYTES "${SKELDER_UPDATE_PUBLIC_KEY}")
    configure_file(${PROJECT_SOURCE_DIR}/src/update/UpdatePublicKey.h.in
                   ${SKELDER_GENERATED}/UpdatePublicKey.h @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/src/update/UpdateAddress.h.in
                   ${SKELDER_GENERATED}/UpdateAddress.h @ONLY)
    target_include_directories(${target} PUBLIC
        ${PROJECT_SOURCE_DIR}/src ${SKELDER_GENERATED})

    target_compile_definitions(${target} PUBLIC
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        # No plug-in hosting here: it would put the LV2 host libraries into the plug-in
        # binaries. The tests that host the built bundles get it from their own library
        # (tests/CMakeLists.txt).
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        # Debian's JUCE ignores the LV2URI argument unless the define is given.
        JucePlugin_LV2URI="${SKELDER_LV2_URI}")

    target_link_libraries(${target}
        PRIVATE
            juce::juce_audio_utils
            juce::juce_audio_formats
            juce::juce_dsp
            juce::juce_cryptography
            juce::juce_gui_extra
        PUBLIC
            juce::juce_recommended_config_flags
            PkgConfig::EBUR128
            PkgConfig::SODIUM
            # Libraries only: their headers are found as <expat.h> and <json-c/json.h>, so
            # the framework's sources compile with the same flags as before.
            ${EXPAT_LINK_LIBRARIES}
            ${JSONC_LINK_LIBRARIES})
endfunction()

# Executables that link the library borrow its include directories and definitions,
# so JUCE's headers are seen the same way without compiling the modules again.
function(skelder_link_library target)
    target_link_libraries(${target} PRIVATE Skelder)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:Skelder,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:Skelder,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE ${SKELDER_WARNINGS})
endfunction()

# A plug-in binary exports its format's entry points and nothing else (the version scripts
# in cmake/exports), so a host never binds to the framework or the libraries inside it, nor
# they to the host's.
function(skelder_export_only target script)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()
