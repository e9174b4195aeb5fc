# check_layers.sh on a small tree with the real layer list: a store file that
# includes a services header and a platform file that includes host/ are both
# named with file and line and make it fail; the same tree without them passes.
#   -DCHECK=check_layers.sh  -DLAYERS=driver_layers.txt  -DWORK=scratch directory
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/cmake ${WORK}/host ${WORK}/services ${WORK}/store ${WORK}/platform)
configure_file(${LAYERS} ${WORK}/cmake/driver_layers.txt COPYONLY)
file(WRITE ${WORK}/services/get.h "#pragma once\n#include \"store/record.h\"\n")
file(WRITE ${WORK}/store/record.h "#pragma once\n#include \"uefi/efi_types.h\"\n")
file(WRITE ${WORK}/store/lookup.cpp "#include \"store/record.h\"\n#include \"services/get.h\"\n")
file(WRITE ${WORK}/platform/port.cpp "#include <cstdint>\n#include \"host/bus.h\"\n")

execute_process(COMMAND bash ${CHECK} ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "upward includes: exit status ${status}, expected 1; output: ${out}")
endif()
foreach(expected "store/lookup.cpp:2: includes services/get.h"
                 "platform/port.cpp:2: includes host/bus.h")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected '${expected}' in: ${out}")
  endif()
endforeach()

file(REMOVE ${WORK}/store/lookup.cpp ${WORK}/platform/port.cpp)
execute_process(COMMAND bash ${CHECK} ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "downward includes only: exit status ${status}, expected 0; output: ${out}")
endif()
