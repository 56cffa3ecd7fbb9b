# Files embedded into the plug-in as the generated table `BinaryData`, in table order.
# Each entry is "<resource name>=<source file>": the file is copied under its resource
# name into the build, because the table names each resource after its file.
set(SKELDER_RESOURCES
    "DMSans-Regular.ttf=${PROJECT_SOURCE_DIR}/.deps/fonts/DMSans_400Regular.ttf"
    "DMSans-Bold.ttf=${PROJECT_SOURCE_DIR}/.deps/fonts/DMSans_700Bold.ttf")

function(skelder_add_resources target)
    set(folder ${PROJECT_BINARY_DIR}/resources)
    set(files "")
    foreach(entry ${SKELDER_RESOURCES})
        string(FIND "${entry}" "=" cut)
        string(SUBSTRING "${entry}" 0 ${cut} name)
        math(EXPR from "${cut} + 1")
        string(SUBSTRING "${entry}" ${from} -1 source)
        if(NOT EXISTS "${source}")
            message(FATAL_ERROR "Missing resource ${source}: run scripts/setup.sh")
        endif()
        configure_file("${source}" "${folder}/${name}" COPYONLY)
        list(APPEND files "${folder}/${name}")
    endforeach()
    juce_add_binary_data(${target} HEADER_NAME BinaryData.h NAMESPACE BinaryData SOURCES ${files})
endfunction()
