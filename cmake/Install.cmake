# `cmake --install` places the built plug-in where Linux hosts look for it; the work is done
# by InstallBundles.cmake at install time (see there).
set(SKELDER_ARTEFACTS_DIR "$<TARGET_FILE_DIR:Skelder_Standalone>/..")
set(SKELDER_PROGRAM_NAME "skelder")
if(NOT DEFINED SKELDER_ICON_FILE)
    set(SKELDER_ICON_FILE "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/InstallBundles.cmake.in
               ${PROJECT_BINARY_DIR}/InstallBundles.cmake.gen @ONLY)
# The artefact folder depends on the configuration: resolve it per configuration.
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/InstallBundles-$<CONFIG>.cmake
              INPUT ${PROJECT_BINARY_DIR}/InstallBundles.cmake.gen)
install(SCRIPT ${PROJECT_BINARY_DIR}/InstallBundles-$<CONFIG>.cmake)
