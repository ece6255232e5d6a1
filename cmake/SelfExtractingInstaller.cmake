# Launchers with a product profile, and self-extracting installers.
#
# add_setup_launcher(<target>
#     [JAVA_MIN_VERSION <version>]   a range rule from this version ("11"); without
#                                    it, the classic prefix table ("1.4.1".."1.9")
#     [JAVA_MAX_VERSION <version>]   the range's highest version ("17" takes 17.0.9)
#     [UNINSTALLER]                  the uninstaller: main class quorvel_uninstall
#     [GRACE_SECONDS <n>])           status window time once Java runs (default 10:
#                                    SETUP_DEFAULT_GRACE_SECONDS)
#
# Declares the executable <target>: the launcher's core objects linked with a
# profile source generated from these choices.
#
# add_self_extracting_installer(<name>
#     PAYLOAD_DIR <dir>              quorvel.class at its root, package/ beside it
#     [JAVA_MIN_VERSION ...] [JAVA_MAX_VERSION ...] [UNINSTALLER] [GRACE_SECONDS ...]
#                                    the profile of the launcher <name>-launcher
#                                    that is built for this installer
#     [LAUNCHER <target or file>]    instead: a launcher built elsewhere
#     [OUTPUT <file>]                default: <current binary dir>/<name>.bin
#     [DEPENDS <file or target>...]) what makes the payload directory
#
# Declares the target <name>, built by default, that writes the installer
# (the launcher followed by a ZIP of the payload) with tools/mkinstaller.py
# and then verifies every entry of it.  The target's INSTALLER_FILE property
# holds the installer's path, INSTALLER_PAYLOAD_DIR the payload directory.  Without DEPENDS, the files found in
# PAYLOAD_DIR when CMake runs are the dependencies.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Cached: the function also runs in directories that do not see this one's
# variables (a product that adds this project as a subdirectory).
set(SELF_EXTRACTING_INSTALLER_PYTHON "${Python3_EXECUTABLE}" CACHE INTERNAL "Python for the tool")
set(SELF_EXTRACTING_INSTALLER_TOOL "${CMAKE_CURRENT_LIST_DIR}/../tools/mkinstaller.py"
    CACHE INTERNAL "the installer-making tool")
set(SETUP_PROFILE_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/setup_profile.cc.in"
    CACHE INTERNAL "the template of a launcher's profile source")

# The grace period of a launcher whose profile names none; the project's own
# SETUP_GRACE_SECONDS starts from it too.
set(SETUP_DEFAULT_GRACE_SECONDS 10 CACHE INTERNAL "status window seconds once Java runs")

# Ends the configuration when the profile's choices make no sense.  The tool
# judges them: it holds the rule of what a Java version looks like and how a
# range compares, which it also applies to a payload's runtime.
function(_setup_check_profile where min max grace)
  execute_process(
    COMMAND "${SELF_EXTRACTING_INSTALLER_PYTHON}" "${SELF_EXTRACTING_INSTALLER_TOOL}"
            --check-profile "min=${min}" "max=${max}" "grace=${grace}"
    RESULT_VARIABLE status
    ERROR_VARIABLE problem
    ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    string(REGEX REPLACE "^mkinstaller: error: " "" problem "${problem}")
    message(FATAL_ERROR "${where}: ${problem}")
  endif()
endfunction()

# Writes <current binary dir>/<name>_profile.cc for the choices of
# add_setup_launcher and stores its path in <out>.
function(setup_profile_source out name)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "UNINSTALLER" "JAVA_MIN_VERSION;JAVA_MAX_VERSION;GRACE_SECONDS" "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${name}: unknown profile arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT DEFINED ARG_GRACE_SECONDS OR ARG_GRACE_SECONDS STREQUAL "")
    set(ARG_GRACE_SECONDS ${SETUP_DEFAULT_GRACE_SECONDS})
  endif()
  _setup_check_profile("${name}" "${ARG_JAVA_MIN_VERSION}" "${ARG_JAVA_MAX_VERSION}" "${ARG_GRACE_SECONDS}")
  set(SETUP_PROFILE_TARGET "${name}")
  set(SETUP_PROFILE_MIN "${ARG_JAVA_MIN_VERSION}")
  set(SETUP_PROFILE_MAX "${ARG_JAVA_MAX_VERSION}")
  set(SETUP_PROFILE_GRACE "${ARG_GRACE_SECONDS}")
  if(ARG_UNINSTALLER)
    set(SETUP_PROFILE_UNINSTALLER 1)
  else()
    set(SETUP_PROFILE_UNINSTALLER 0)
  endif()
  # Rewritten only when the choices change, so nothing is rebuilt otherwise.
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${name}_profile.cc")
  configure_file("${SETUP_PROFILE_TEMPLATE}" "${source}" @ONLY)
  set(${out} "${source}" PARENT_SCOPE)
endfunction()

function(add_setup_launcher target)
  setup_profile_source(source ${target} ${ARGN})
  add_executable(${target} "${source}")
  # Linked as objects: the catalog entries, which nothing references by
  # name, must all be there.
  target_link_libraries(${target} PRIVATE setup::core setup::main)
  set_target_properties(${target} PROPERTIES
    ENABLE_EXPORTS ON
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "\$ORIGIN:\$ORIGIN/../lib:\$ORIGIN/../../lib")
endfunction()

function(add_self_extracting_installer name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "UNINSTALLER"
    "LAUNCHER;PAYLOAD_DIR;OUTPUT;JAVA_MIN_VERSION;JAVA_MAX_VERSION;GRACE_SECONDS" "DEPENDS")
  set(where "add_self_extracting_installer(${name})")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_PAYLOAD_DIR)
    message(FATAL_ERROR "${where}: PAYLOAD_DIR is required")
  endif()
  set(profile)
  foreach(choice IN ITEMS JAVA_MIN_VERSION JAVA_MAX_VERSION GRACE_SECONDS)
    if(DEFINED ARG_${choice})
      list(APPEND profile ${choice} "${ARG_${choice}}")
    endif()
  endforeach()
  if(ARG_UNINSTALLER)
    list(APPEND profile UNINSTALLER)
  endif()
  if(ARG_LAUNCHER AND profile)
    message(FATAL_ERROR "${where}: LAUNCHER names a launcher built elsewhere, whose profile "
                        "is already chosen; give either LAUNCHER or the profile's arguments")
  endif()
  if(NOT ARG_LAUNCHER)
    add_setup_launcher(${name}-launcher ${profile})
    set(ARG_LAUNCHER ${name}-launcher)
  endif()
  # Not <binary dir>/<name>: a file named like its target makes a circular
  # rule for make and a duplicate one for ninja.
  if(NOT ARG_OUTPUT)
    set(ARG_OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${name}.bin")
  endif()
  get_filename_component(output "${ARG_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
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
    OUTPUT "${output}"
    COMMAND "${SELF_EXTRACTING_INSTALLER_PYTHON}" "${SELF_EXTRACTING_INSTALLER_TOOL}"
            --launcher "${launcher}" --payload "${payload}" --output "${output}"
    COMMAND "${SELF_EXTRACTING_INSTALLER_PYTHON}" "${SELF_EXTRACTING_INSTALLER_TOOL}" --check "${output}"
    DEPENDS "${SELF_EXTRACTING_INSTALLER_TOOL}" ${ARG_LAUNCHER} ${depends}
    COMMENT "Making the self-extracting installer ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${output}")
  set_target_properties(${name} PROPERTIES INSTALLER_FILE "${output}" INSTALLER_PAYLOAD_DIR "${payload}")
endfunction()
