# Writes a tool's man page: cmake -DTOOL=<program> -DPAGE=<file> -P write_man_page.cmake
# The tool prints it from the table its --help prints (its hidden --man option).
execute_process(COMMAND ${TOOL} --man OUTPUT_FILE ${PAGE}.tmp RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${PAGE}.tmp)
  message(FATAL_ERROR "${TOOL} --man failed: ${status}")
endif()
file(RENAME ${PAGE}.tmp ${PAGE})
