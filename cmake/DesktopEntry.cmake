# Desktop entries that start an installed program by its full path. The prefix is known only when
# the install runs, so the install code includes this file; the tests run it as a script:
#   cmake -DTEMPLATE=in -DPROGRAM=path -DOUTPUT=file -P cmake/DesktopEntry.cmake
# A template names the program as @MORROWDIAL_EXEC@ in its Exec line and @MORROWDIAL_TRYEXEC@ in
# its TryExec line.

# A string value as written into a desktop entry: \ doubled, and newline, tab and carriage return
# written out.
function(morrowdial_desktop_value out value)
  set(v "${value}")
  string(REPLACE "\\" "\\\\" v "${v}")
  string(REPLACE "\n" "\\n" v "${v}")
  string(REPLACE "\t" "\\t" v "${v}")
  string(REPLACE "\r" "\\r" v "${v}")
  set(${out} "${v}" PARENT_SCOPE)
endfunction()

# The program as the first word of an Exec value, by the desktop-entry rules for an argument: one
# with a reserved character (or an empty one) in double quotes with ", `, $ and \ escaped, and %
# doubled; then escaped as a string value. Morrowdial/Platform/DesktopEntryCodec.cpp writes the
# same bytes, and the tests hold the two to it.
function(morrowdial_desktop_exec out program)
  set(p "${program}")
  set(quote FALSE)
  if(p STREQUAL "")
    set(quote TRUE)
  endif()
  # The reserved characters; ";" apart, as it would split the list.
  string(FIND "${p}" ";" at)
  if(NOT at EQUAL -1)
    set(quote TRUE)
  endif()
  foreach(c " " "\t" "\n" "\"" "'" "\\" ">" "<" "~" "|" "&" "$" "*" "?" "#" "(" ")" "`")
    string(FIND "${p}" "${c}" at)
    if(NOT at EQUAL -1)
      set(quote TRUE)
    endif()
  endforeach()
  if(quote)
    string(REPLACE "\\" "\\\\" p "${p}")
    string(REPLACE "\"" "\\\"" p "${p}")
    string(REPLACE "`" "\\`" p "${p}")
    string(REPLACE "$" "\\$" p "${p}")
    set(p "\"${p}\"")
  endif()
  string(REPLACE "%" "%%" p "${p}")
  morrowdial_desktop_value(p "${p}")
  set(${out} "${p}" PARENT_SCOPE)
endfunction()

# Writes `template` to `output` for `program`. TryExec takes the plain path: it is no command
# line, so only the string-value escapes apply.
function(morrowdial_write_desktop_entry template program output)
  morrowdial_desktop_exec(MORROWDIAL_EXEC "${program}")
  morrowdial_desktop_value(MORROWDIAL_TRYEXEC "${program}")
  configure_file("${template}" "${output}" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# At install time: writes the entry for `program` straight to `path` below $ENV{DESTDIR}, as
# file(INSTALL) would, and lists it in the install manifest. Nothing goes through the build tree,
# which the one who installs may be unable to write.
function(morrowdial_install_desktop_entry template program path)
  message(STATUS "Installing: $ENV{DESTDIR}${path}")
  morrowdial_write_desktop_entry("${template}" "${program}" "$ENV{DESTDIR}${path}")
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${path}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  morrowdial_write_desktop_entry("${TEMPLATE}" "${PROGRAM}" "${OUTPUT}")
endif()
