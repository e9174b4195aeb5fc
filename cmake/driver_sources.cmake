# Sources of each driver. scripts/check_freestanding.sh builds the same folders
# for the firmware; files that only a firmware build carries are left out here.
set(VARIABLE_SMM_DIRS store services maintenance smm secureboot vendor)

set(VARIABLE_SMM_SOURCES)
foreach(dir ${VARIABLE_SMM_DIRS})
  file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  list(APPEND VARIABLE_SMM_SOURCES ${dir_sources})
endforeach()
list(FILTER VARIABLE_SMM_SOURCES EXCLUDE REGEX "/firmware/|freestanding_runtime\\.cpp$")
