# Runs make_setup_layout_tables as the build does, on five descriptions of
# which one breaks a rule: the generator must fail with FILE:LINE and leave no
# source behind. Then, with the break mended, it must write the source.
# -DGENERATOR=<make_setup_layout_tables> -DWORK=<scratch folder>
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(good "# revision\nRevision 1\nPorts 2 3\n")
foreach(name setup cpu_setup me_setup pch_setup)
  file(WRITE ${WORK}/${name}.layout "${good}")
endforeach()
file(WRITE ${WORK}/sa_setup.layout "Revision 1\n\nPorts 3 2\n")
set(descriptions)
foreach(name setup cpu_setup me_setup sa_setup pch_setup)
  list(APPEND descriptions ${WORK}/${name}.layout)
endforeach()

execute_process(COMMAND ${GENERATOR} ${WORK}/tables.cpp ${descriptions}
                RESULT_VARIABLE result ERROR_VARIABLE message)
if(result EQUAL 0)
  message(FATAL_ERROR "a 3-byte field was accepted")
endif()
if(NOT message MATCHES "sa_setup.layout:3: field 'Ports' has size '3'")
  message(FATAL_ERROR "unexpected message: ${message}")
endif()
if(EXISTS ${WORK}/tables.cpp OR EXISTS ${WORK}/tables.cpp.partial)
  message(FATAL_ERROR "a failed run left a source behind")
endif()

file(WRITE ${WORK}/sa_setup.layout "${good}")
execute_process(COMMAND ${GENERATOR} ${WORK}/tables.cpp ${descriptions}
                RESULT_VARIABLE result ERROR_VARIABLE message)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "good descriptions refused: ${message}")
endif()
file(READ ${WORK}/tables.cpp source)
if(NOT source MATCHES "constinit const SetupLayoutRow kSaSetupLayoutRows\\[4\\] = {\n    {\"Revision\", 0, 1},\n    {\"Ports\\[0\\]\", 1, 2},")
  message(FATAL_ERROR "unexpected source:\n${source}")
endif()
