# make_defaults_image on a description whose line 3 is malformed: exit status
# 1, one line "FILE:3: message" on stderr, and no output files. Wrong arguments
# end in status 2.
#   -DGENERATOR=path of make_defaults_image  -DWORK=scratch directory
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/bad.txt
  "[StdDefaults]\n"
  "Timeout 8BE4DF61-93CA-11D2-AA0D-00E098032B8C NV+BS+RT u16:5\n"
  "Setup BEFE00EE-ED31-4592-A0A3-1A0E4B64B3CE NV+BS+XX u8:1\n"
  "[MfgDefaults]\n"
  "Timeout 8BE4DF61-93CA-11D2-AA0D-00E098032B8C NV+BS+RT u16:0\n")

execute_process(COMMAND ${GENERATOR} ${WORK}/bad.txt ${WORK}/out.bin ${WORK}/out.cpp
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, expected 1; stderr: ${err}")
endif()
if(NOT err MATCHES "^[^\n]*/bad\\.txt:3: unknown attribute 'XX'[^\n]*\n$")
  message(FATAL_ERROR "expected one line naming bad.txt:3, got: ${err}")
endif()
if(EXISTS ${WORK}/out.bin OR EXISTS ${WORK}/out.cpp)
  message(FATAL_ERROR "a refused description left output files")
endif()

execute_process(COMMAND ${GENERATOR} ${WORK}/bad.txt RESULT_VARIABLE status
  OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "wrong arguments: exit status ${status}, expected 2")
endif()
