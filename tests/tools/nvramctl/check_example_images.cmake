# Remakes the example images into OUT and compares them with the committed ones
# in EXAMPLES: a change to the generator must come with regenerated images.
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${GENERATOR} ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_example_images failed: ${status}")
endif()
foreach(image nvram_example.bin defaults_example.bin)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${image} ${EXAMPLES}/${image}
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "examples/${image} is not what make_example_images makes; regenerate it")
  endif()
endforeach()
