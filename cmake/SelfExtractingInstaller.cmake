# add_self_extracting_installer(<name>
#     LAUNCHER <target or file>      the setup binary, without an archive
#     PAYLOAD_DIR <dir>              quorvel.class at its root, package/ beside it
#     [OUTPUT <file>]                default: <current binary dir>/<name>
#     [DEPENDS <file or target>...]) what makes the payload directory
#
# Declares the target <name>, built by default, that writes the installer
# (the launcher followed by a ZIP of the payload) with tools/mkinstaller.py
# and then verifies every entry of it.  The target's INSTALLER_FILE property
# holds the installer's path.  Without DEPENDS, the files found in
# PAYLOAD_DIR when CMake runs are the dependencies.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(SELF_EXTRACTING_INSTALLER_TOOL "${CMAKE_CURRENT_LIST_DIR}/../tools/mkinstaller.py"
    CACHE INTERNAL "the installer-making tool")

function(add_self_extracting_installer name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LAUNCHER;PAYLOAD_DIR;OUTPUT" "DEPENDS")
  if(NOT ARG_LAUNCHER OR NOT ARG_PAYLOAD_DIR)
    message(FATAL_ERROR "add_self_extracting_installer(${name}): LAUNCHER and PAYLOAD_DIR are required")
  endif()
  if(NOT ARG_OUTPUT)
    set(ARG_OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  endif()
  get_filename_component(payload "${ARG_PAYLOAD_DIR}" ABSOLUTE)

  if(TARGET ${ARG_LAUNCHER})
    set(launcher "$<TARGET_FILE:${ARG_LAUNCHER}>")
  else()
    get_filename_component(launcher "${ARG_LAUNCHER}" ABSOLUTE)
  endif()

  set(depends ${ARG_DEPENDS})
  if(NOT depends AND IS_DIRECTORY "${payload}")
    file(GLOB_RECURSE depends CONFIGURE_DEPENDS "${payload}/*")
  endif()

  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${Python3_EXECUTABLE}" "${SELF_EXTRACTING_INSTALLER_TOOL}"
            --launcher "${launcher}" --payload "${payload}" --output "${ARG_OUTPUT}"
    COMMAND "${Python3_EXECUTABLE}" "${SELF_EXTRACTING_INSTALLER_TOOL}" --check "${ARG_OUTPUT}"
    DEPENDS "${SELF_EXTRACTING_INSTALLER_TOOL}" ${ARG_LAUNCHER} ${depends}
    COMMENT "Making the self-extracting installer ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${ARG_OUTPUT}")
  set_target_properties(${name} PROPERTIES INSTALLER_FILE "${ARG_OUTPUT}")
endfunction()
