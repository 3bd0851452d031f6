# Wayland protocol bindings are generated at build time from XML: the wlroots protocols from
# Morrowdial/Platform/protocols (no Debian package ships them), the others from the packaged
# wayland-protocols and plasma-wayland-protocols.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(WAYLAND_SERVER REQUIRED IMPORTED_TARGET wayland-server)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT WAYLAND_SCANNER)
  message(FATAL_ERROR "wayland-scanner not found (Debian: libwayland-dev)")
endif()
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols not found (Debian: wayland-protocols)")
endif()
find_package(PlasmaWaylandProtocols REQUIRED)

# Adds the client header and the interface code of each XML file to `target`; the headers are
# found as <name-client-protocol.h>.
function(morrowdial_wayland_protocols target visibility)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols")
  file(MAKE_DIRECTORY "${out}")
  foreach(xml IN LISTS ARGN)
    get_filename_component(name "${xml}" NAME_WE)
    set(header "${out}/${name}-client-protocol.h")
    set(code "${out}/${name}-protocol.c")
    add_custom_command(OUTPUT "${header}"
      COMMAND "${WAYLAND_SCANNER}" client-header "${xml}" "${header}" DEPENDS "${xml}" VERBATIM)
    add_custom_command(OUTPUT "${code}"
      COMMAND "${WAYLAND_SCANNER}" private-code "${xml}" "${code}" DEPENDS "${xml}" VERBATIM)
    target_sources(${target} PRIVATE "${header}" "${code}")
  endforeach()
  target_include_directories(${target} ${visibility} "${out}")
endfunction()

# Adds the server header of each XML file to `target` (test stand-ins for a compositor); the
# interface code comes from the client side's.
function(morrowdial_wayland_server_headers target)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols")
  file(MAKE_DIRECTORY "${out}")
  foreach(xml IN LISTS ARGN)
    get_filename_component(name "${xml}" NAME_WE)
    set(header "${out}/${name}-server-protocol.h")
    add_custom_command(OUTPUT "${header}"
      COMMAND "${WAYLAND_SCANNER}" server-header "${xml}" "${header}" DEPENDS "${xml}" VERBATIM)
    target_sources(${target} PRIVATE "${header}")
  endforeach()
  target_include_directories(${target} PRIVATE "${out}")
  target_link_libraries(${target} PRIVATE PkgConfig::WAYLAND_SERVER)
endfunction()
