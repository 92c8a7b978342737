# Configures and builds codec/ as a project of its own, with none of the
# program's include folders: a platform header it included would not be
# found.  cmake -DSOURCE=codec -DBINARY=DIR -P codec-alone.cmake
file(REMOVE_RECURSE ${BINARY})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "codec/ does not configure on its own")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "codec/ does not build on its own")
endif()
