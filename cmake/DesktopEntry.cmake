# Desktop entries that start an installed program by its full path. The prefix is known only when
# the install runs, so the install code includes this file; the tests run it as a script:
#   cmake -DTEMPLATE=in -DPROGRAM=path -DOUTPUT=file -P cmake/DesktopEntry.cmake

# The program as the first word of an Exec value: in double quotes with ", `, $ and \ escaped
# and % doubled (the desktop-entry rules for an argument; quoting is allowed for any argument),
# then escaped as a string value (\ doubled, and newline, tab and carriage return written out).
function(morrowdial_desktop_exec out program)
  set(p "${program}")
  string(REPLACE "\\" "\\\\" p "${p}")
  string(REPLACE "\"" "\\\"" p "${p}")
  string(REPLACE "`" "\\`" p "${p}")
  string(REPLACE "$" "\\$" p "${p}")
  string(REPLACE "%" "%%" p "${p}")
  set(p "\"${p}\"")
  string(REPLACE "\\" "\\\\" p "${p}")
  string(REPLACE "\n" "\\n" p "${p}")
  string(REPLACE "\t" "\\t" p "${p}")
  string(REPLACE "\r" "\\r" p "${p}")
  set(${out} "${p}" PARENT_SCOPE)
endfunction()

# Writes `template` to `output` with @MORROWDIAL_WIDGETS_EXEC@ starting `program`.
function(morrowdial_write_desktop_entry template program output)
  morrowdial_desktop_exec(MORROWDIAL_WIDGETS_EXEC "${program}")
  configure_file("${template}" "${output}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  morrowdial_write_desktop_entry("${TEMPLATE}" "${PROGRAM}" "${OUTPUT}")
endif()
