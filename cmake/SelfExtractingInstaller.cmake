# Launchers with a product profile, and self-extracting installers.
#
# The profile's settings, arguments of both functions below, are the rows of
# tools/setupkit/settings.py that name a CMake argument (the README's table
# of settings is made from it): [JAVA_MIN_VERSION <version>], [UNINSTALLER],
# [CLASS_PATH <entry>...] and the others.  Each is written into the
# launcher's profile area by tools/mkinstaller.py, given as the row's tool
# option (a list's elements as --class-path=<entry> once each); what is not
# given keeps the launcher's value; a relative MESSAGES file starts at the
# current source directory.  A profile the tool writes also passes the
# installer file's path to the installer (-Dsetup.installer=<path>), and
# the directory it was started in (-Dsetup.cwd=<dir>).
#
# add_self_extracting_installer(<name>
#     PAYLOAD_DIR <dir>              quorvel.class at its root, package/ beside it
#     [<setting>...]                 the installer's profile, stamped on the launcher
#     [LAUNCHER <target or file>]    default: the setup launcher, of this build
#                                    (setup) or of the installed package (setup::setup)
#     [ARCH <Java architecture>]     instead: the launcher that ships for amd64,
#                                    i386, aarch64, s390x or ppc64le, as
#                                    scripts/build-launchers.sh built it (and
#                                    cmake --install installed it)
#     [OUTPUT <file>]                default: <current binary dir>/<name>.bin
#     [KEEP_DEBUG_INFO]              the launcher's debug information and symbol
#                                    table go in too (without it, they are left out)
#     [DEPENDS <file or target>...]) what makes the payload directory
#
# Declares the target <name>, built by default, that writes the installer
# (the launcher with its profile, followed by a ZIP of the payload) with
# tools/mkinstaller.py and then verifies every entry of it (quietly: the
# profile is printed by mkinstaller.py --check <file>).  It compiles
# nothing: a project with LANGUAGES NONE can use it.  The target's
# INSTALLER_FILE property holds the installer's path, INSTALLER_PAYLOAD_DIR
# the payload directory.  Without DEPENDS, the files found in PAYLOAD_DIR when
# CMake runs are the dependencies.
#
# add_setup_launcher(<target> [<setting>...])
#
# For products that build C++: declares the executable <target>, the
# launcher's core objects (setup::core, setup::main) linked and then stamped
# with the settings, in place, by the tool.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Cached: the function also runs in directories that do not see this one's
# variables (a product that adds this project as a subdirectory).
set(SELF_EXTRACTING_INSTALLER_PYTHON "${Python3_EXECUTABLE}" CACHE INTERNAL "Python for the tool")
set(SELF_EXTRACTING_INSTALLER_TOOL "${CMAKE_CURRENT_LIST_DIR}/../tools/mkinstaller.py"
    CACHE INTERNAL "the installer-making tool")

# The tool's own files, which an installer depends on.
file(GLOB _setup_tool_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/../tools/setupkit/*.py")
set(SELF_EXTRACTING_INSTALLER_TOOL_FILES "${SELF_EXTRACTING_INSTALLER_TOOL}" ${_setup_tool_files}
    CACHE INTERNAL "the installer-making tool and its package")

# The profile's settings as the table declares them: the arguments with a
# value, the flags and the lists (SETUP_PROFILE_VALUES, _FLAGS, _LISTS), each
# argument's tool option (SETUP_PROFILE_OPTION_<argument>), and the grace
# period of a launcher whose profile names none (SETUP_DEFAULT_GRACE_SECONDS),
# which the project's own SETUP_GRACE_SECONDS starts from and the build
# writes into the default profile area.
execute_process(
  COMMAND "${SELF_EXTRACTING_INSTALLER_PYTHON}" -B
          "${CMAKE_CURRENT_LIST_DIR}/../tools/setupkit/settings.py" cmake
  RESULT_VARIABLE _setup_status
  OUTPUT_VARIABLE _setup_table
  ERROR_VARIABLE _setup_problem
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _setup_status EQUAL 0)
  message(FATAL_ERROR "tools/setupkit/settings.py cmake: ${_setup_problem}")
endif()
# A changed table configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${CMAKE_CURRENT_LIST_DIR}/../tools/setupkit/settings.py")
# One variable a line: its name, then its words.
string(REPLACE "\n" ";" _setup_table "${_setup_table}")
foreach(_setup_line IN LISTS _setup_table)
  separate_arguments(_setup_words UNIX_COMMAND "${_setup_line}")
  list(GET _setup_words 0 _setup_name)
  list(REMOVE_AT _setup_words 0)
  set(${_setup_name} ${_setup_words} CACHE INTERNAL "from the table of profile settings")
endforeach()
unset(_setup_tool_files)
unset(_setup_status)
unset(_setup_table)
unset(_setup_problem)
unset(_setup_line)
unset(_setup_words)
unset(_setup_name)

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

# The tool's options for the settings among the arguments that follow, in
# <out>, and the files they read, in <out>_files; the configuration ends at an
# unknown argument or at settings that make no sense on the default profile.
# Empty values are left out: they choose nothing.  A list's elements go as
# one --option=<element> each (an option such as -Xmx512m would read as an
# option of the tool otherwise), a list keyword alone as --option= (no
# elements).
function(_setup_profile_options out where)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "${SETUP_PROFILE_FLAGS}" "${SETUP_PROFILE_VALUES}"
    "${SETUP_PROFILE_LISTS}")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown profile arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(files)
  # The tool runs in the binary directory; the file is the product's source.
  if(NOT "${ARG_MESSAGES}" STREQUAL "")
    get_filename_component(ARG_MESSAGES "${ARG_MESSAGES}" ABSOLUTE)
    list(APPEND files "${ARG_MESSAGES}")
  endif()
  set(options)
  foreach(setting IN LISTS SETUP_PROFILE_VALUES SETUP_PROFILE_FLAGS)
    set(option "${SETUP_PROFILE_OPTION_${setting}}")
    if(setting IN_LIST SETUP_PROFILE_FLAGS)
      if(ARG_${setting})
        list(APPEND options "${option}")
      endif()
    elseif(NOT "${ARG_${setting}}" STREQUAL "")
      list(APPEND options "${option}" "${ARG_${setting}}")
    endif()
  endforeach()
  foreach(setting IN LISTS SETUP_PROFILE_LISTS)
    set(option "${SETUP_PROFILE_OPTION_${setting}}")
    if(setting IN_LIST ARG_KEYWORDS_MISSING_VALUES)
      list(APPEND options "${option}=")
    endif()
    foreach(element IN LISTS ARG_${setting})
      list(APPEND options "${option}=${element}")
    endforeach()
  endforeach()
  if(NOT DEFINED ARG_GRACE_SECONDS OR ARG_GRACE_SECONDS STREQUAL "")
    set(ARG_GRACE_SECONDS ${SETUP_DEFAULT_GRACE_SECONDS})
  endif()
  _setup_check_profile("${where}" "${ARG_JAVA_MIN_VERSION}" "${ARG_JAVA_MAX_VERSION}" "${ARG_GRACE_SECONDS}")
  set(${out} "${options}" PARENT_SCOPE)
  set(${out}_files "${files}" PARENT_SCOPE)
endfunction()

# Writes the tool's options to <current binary dir>/<name>_profile.txt, a
# file to depend on: make does not see a changed command line, so changed
# settings must change a file.  Rewritten only when they change.  Its path
# goes to <out>.
function(_setup_profile_record out name options)
  set(record "${CMAKE_CURRENT_BINARY_DIR}/${name}_profile.txt")
  set(draft "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}_profile.txt")
  file(WRITE "${draft}" "${options}\n")
  configure_file("${draft}" "${record}" COPYONLY)
  set(${out} "${record}" PARENT_SCOPE)
endfunction()

function(add_setup_launcher target)
  _setup_profile_options(options "${target}" ${ARGN})
  add_executable(${target})
  # Linked as objects: the catalog entries, which nothing references by
  # name, must all be there.
  target_link_libraries(${target} PRIVATE setup::core setup::main)
  set_target_properties(${target} PROPERTIES
    ENABLE_EXPORTS ON
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "\$ORIGIN:\$ORIGIN/../lib:\$ORIGIN/../../lib")
  _setup_profile_record(record ${target} "${options}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${record}" ${options_files})
  if(NOT options)
    return()  # the default profile, as the build placed it
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${SELF_EXTRACTING_INSTALLER_PYTHON}" "${SELF_EXTRACTING_INSTALLER_TOOL}"
            --launcher "$<TARGET_FILE:${target}>" --output "$<TARGET_FILE:${target}>" ${options}
    VERBATIM)
endfunction()

# The launcher that ships for the Java architecture <arch>, a file, in <out>;
# the tool knows where they are.
function(_setup_shipped_launcher out where arch)
  execute_process(
    COMMAND "${SELF_EXTRACTING_INSTALLER_PYTHON}" "${SELF_EXTRACTING_INSTALLER_TOOL}" --launcher-for "${arch}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE launcher
    ERROR_VARIABLE problem
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    string(REGEX REPLACE "^mkinstaller: error: " "" problem "${problem}")
    message(FATAL_ERROR "${where}: ${problem}")
  endif()
  set(${out} "${launcher}" PARENT_SCOPE)
endfunction()

# The launcher an installer takes when it names none, in <out>.
function(_setup_default_launcher out where)
  if(TARGET setup)
    set(${out} setup PARENT_SCOPE)
  elseif(TARGET setup::setup)
    set(${out} setup::setup PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${where}: no setup launcher; say find_package(setup CONFIG REQUIRED) "
                        "or give LAUNCHER")
  endif()
endfunction()

function(add_self_extracting_installer name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "KEEP_DEBUG_INFO;${SETUP_PROFILE_FLAGS}"
    "LAUNCHER;ARCH;PAYLOAD_DIR;OUTPUT;${SETUP_PROFILE_VALUES}" "DEPENDS;${SETUP_PROFILE_LISTS}")
  set(where "add_self_extracting_installer(${name})")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_PAYLOAD_DIR)
    message(FATAL_ERROR "${where}: PAYLOAD_DIR is required")
  endif()
  set(settings)
  foreach(setting IN LISTS SETUP_PROFILE_VALUES)
    if(DEFINED ARG_${setting})
      list(APPEND settings ${setting} "${ARG_${setting}}")
    endif()
  endforeach()
  foreach(setting IN LISTS SETUP_PROFILE_FLAGS)
    if(ARG_${setting})
      list(APPEND settings ${setting})
    endif()
  endforeach()
  foreach(setting IN LISTS SETUP_PROFILE_LISTS)
    if(DEFINED ARG_${setting} OR setting IN_LIST ARG_KEYWORDS_MISSING_VALUES)
      list(APPEND settings ${setting} ${ARG_${setting}})
    endif()
  endforeach()
  _setup_profile_options(options "${where}" ${settings})
  if(ARG_KEEP_DEBUG_INFO)
    list(APPEND options --keep-debug-info)
  endif()
  if(ARG_ARCH AND ARG_LAUNCHER)
    message(FATAL_ERROR "${where}: give LAUNCHER or ARCH, not both")
  elseif(ARG_ARCH)
    _setup_shipped_launcher(ARG_LAUNCHER "${where}" "${ARG_ARCH}")
  endif()
  if(NOT ARG_LAUNCHER)
    _setup_default_launcher(ARG_LAUNCHER "${where}")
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
    get_target_property(imported ${ARG_LAUNCHER} IMPORTED)
    # An imported launcher is a file to depend on; a built one, its target.
    if(imported)
      set(launcher_dependency "${launcher}")
    else()
      set(launcher_dependency ${ARG_LAUNCHER})
    endif()
  else()
    get_filename_component(launcher "${ARG_LAUNCHER}" ABSOLUTE)
    set(launcher_dependency "${launcher}")
  endif()

  set(depends ${ARG_DEPENDS})
  if(NOT depends AND IS_DIRECTORY "${payload}")
    file(GLOB_RECURSE depends CONFIGURE_DEPENDS "${payload}/*")
  endif()
  _setup_profile_record(record ${name} "${options}")

  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${SELF_EXTRACTING_INSTALLER_PYTHON}" "${SELF_EXTRACTING_INSTALLER_TOOL}"
            --launcher "${launcher}" --payload "${payload}" --output "${output}" ${options}
    COMMAND "${SELF_EXTRACTING_INSTALLER_PYTHON}" "${SELF_EXTRACTING_INSTALLER_TOOL}" --check "${output}" --quiet
    DEPENDS ${SELF_EXTRACTING_INSTALLER_TOOL_FILES} "${record}" ${options_files} ${launcher_dependency}
            ${depends}
    COMMENT "Making the self-extracting installer ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${output}")
  set_target_properties(${name} PROPERTIES INSTALLER_FILE "${output}" INSTALLER_PAYLOAD_DIR "${payload}")
endfunction()
