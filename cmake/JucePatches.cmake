# Fixes to JUCE files that the plug-in wrappers compile, made on copies in the build folder:
# the system's JUCE stays untouched. Each patch in cmake/patches says what it mends and
# why. The copies are made afresh at configure time and replace an existing copy only when
# they differ, so an unchanged patch rebuilds nothing.

# skelder_patch_juce(<target> <patches> <file below the modules folder>...)
# Copies the files for <target>, applies <patches> (a list, in order) to the copies and puts
# them first on the target's include path, so `#include <module/...>` finds a patched header
# before the original.
function(skelder_patch_juce target patches)
    set(root "${PROJECT_BINARY_DIR}/juce-patched/${target}")
    set(work "${PROJECT_BINARY_DIR}/juce-patched/.work/${target}")
    file(REMOVE_RECURSE "${work}")
    foreach(file ${ARGN})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${JUCE_MODULES_DIR}/${file}")
        get_filename_component(dir "${work}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${dir}")
        file(COPY_FILE "${JUCE_MODULES_DIR}/${file}" "${work}/${file}")
    endforeach()
    foreach(patch ${patches})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch}")
        execute_process(
            COMMAND patch --forward --batch --no-backup-if-mismatch -p1 -d "${work}" -i "${patch}"
            RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(failed)
            message(FATAL_ERROR "${patch} does not apply to JUCE in ${JUCE_MODULES_DIR}:\n${output}")
        endif()
    endforeach()

    foreach(file ${ARGN})
        get_filename_component(dir "${root}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${dir}")
        file(COPY_FILE "${work}/${file}" "${root}/${file}" ONLY_IF_DIFFERENT)
    endforeach()
    file(REMOVE_RECURSE "${work}")
    target_include_directories(${target} BEFORE PRIVATE "${root}")
endfunction()

# skelder_use_patched_wrapper(<target> <VST3|LV2>)
# Compiles the format's wrapper for <target> from the patched copy of its source (made
# with skelder_patch_juce first) in place of the original, which no target compiles then.
function(skelder_use_patched_wrapper target format)
    set(root "${PROJECT_BINARY_DIR}/juce-patched/${target}")
    set(unit "juce_audio_plugin_client/juce_audio_plugin_client_${format}.cpp")
    file(COPY_FILE "${JUCE_MODULES_DIR}/${unit}" "${root}/${unit}" ONLY_IF_DIFFERENT)
    # The wrapper source includes its module's utility headers by relative path.
    if(NOT EXISTS "${root}/juce_audio_plugin_client/utility")
        file(CREATE_LINK "${JUCE_MODULES_DIR}/juce_audio_plugin_client/utility"
                         "${root}/juce_audio_plugin_client/utility" SYMBOLIC)
    endif()
    # Every format target lists every wrapper unit; outside its own format's target a unit
    # compiles to nothing, so leaving the original out changes no other target.
    set_source_files_properties("${JUCE_MODULES_DIR}/${unit}" PROPERTIES HEADER_FILE_ONLY TRUE)
    target_sources(${target} PRIVATE "${root}/${unit}")
endfunction()
