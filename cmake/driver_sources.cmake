# Sources of each driver, from the layer folders that cmake/driver_layers.txt
# lists for it. The firmware image and scripts/check_freestanding.sh build the
# same folders for the firmware, without the emulated platform's; what only a
# firmware build carries (platform/firmware/, the freestanding runtime) is left
# out of the host build.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/driver_layers.txt driver_layer_lines
     REGEX "^variable_smm:")
string(REGEX REPLACE "^variable_smm:[ ]*" "" VARIABLE_SMM_DIRS "${driver_layer_lines}")
separate_arguments(VARIABLE_SMM_DIRS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/cmake/driver_layers.txt)

set(VARIABLE_SMM_SOURCES)
foreach(dir ${VARIABLE_SMM_DIRS})
  file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  list(APPEND VARIABLE_SMM_SOURCES ${dir_sources})
endforeach()
set(VARIABLE_SMM_FIRMWARE_SOURCES ${VARIABLE_SMM_SOURCES})
list(FILTER VARIABLE_SMM_FIRMWARE_SOURCES EXCLUDE REGEX "/emulated/")
list(FILTER VARIABLE_SMM_SOURCES EXCLUDE REGEX "/platform/firmware/|/base/freestanding_runtime\\.cpp$")
