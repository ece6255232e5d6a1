# cmake --install: the launcher, the installer tool, the CMake function and a
# package configuration, so that a product's tree can say
#   find_package(setup CONFIG REQUIRED)
#   add_self_extracting_installer(...)
# The component "kit" is what a product that compiles nothing needs (the
# tool, the function, the launchers that ship, the documents):
# scripts/release.sh packs it alone. The rest, this build's setup and the
# objects that launchers are linked from, comes with a whole install.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(setup_package_dir "${CMAKE_INSTALL_LIBDIR}/cmake/setup")
# The function finds the tool beside itself, as in this source tree:
# <dir>/cmake and <dir>/tools.
set(SETUP_SHARE_DIR "${CMAKE_INSTALL_DATADIR}/setup")

# The launcher alone, for products that compile nothing; the objects, which
# need zlib and threads found by a compiler, for those that link their own.
install(TARGETS setup EXPORT setupTargets RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(TARGETS setupcore setupmain EXPORT setupCoreTargets
        OBJECTS DESTINATION "${CMAKE_INSTALL_LIBDIR}/setup")
install(EXPORT setupTargets NAMESPACE setup:: DESTINATION "${setup_package_dir}")
install(EXPORT setupCoreTargets NAMESPACE setup:: DESTINATION "${setup_package_dir}")

install(FILES cmake/SelfExtractingInstaller.cmake
        DESTINATION "${SETUP_SHARE_DIR}/cmake" COMPONENT kit)
install(PROGRAMS tools/mkinstaller.py DESTINATION "${SETUP_SHARE_DIR}/tools" COMPONENT kit)
# The tool's package, beside it; the function asks its table of settings too.
install(DIRECTORY tools/setupkit DESTINATION "${SETUP_SHARE_DIR}/tools" COMPONENT kit
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
# The tool's --version, where the source tree's CMakeLists.txt is not.
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/kit/_version.py" "VERSION = \"${PROJECT_VERSION}\"\n")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/kit/_version.py"
        DESTINATION "${SETUP_SHARE_DIR}/tools/setupkit" COMPONENT kit)
# The tool on PATH, a relative link that holds wherever the tree is put.
file(CREATE_LINK "../${SETUP_SHARE_DIR}/tools/mkinstaller.py"
     "${CMAKE_CURRENT_BINARY_DIR}/kit/setup-mkinstaller" SYMBOLIC)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/kit/setup-mkinstaller"
        DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT kit)

# The launchers that ship, those scripts/build-launchers.sh has built when
# the install runs, where the tool looks for them:
# <share>/launchers/<Java architecture>/setup.
install(CODE "set(setup_launchers_from \"${PROJECT_SOURCE_DIR}/build-launchers\")
set(setup_launchers_to \"\${CMAKE_INSTALL_PREFIX}/${SETUP_SHARE_DIR}/launchers\")" COMPONENT kit)
install(CODE [[
file(GLOB setup_launchers "${setup_launchers_from}/*/setup")
foreach(launcher IN LISTS setup_launchers)
  get_filename_component(arch "${launcher}" DIRECTORY)
  get_filename_component(arch "${arch}" NAME)
  file(INSTALL "${launcher}" DESTINATION "${setup_launchers_to}/${arch}" FILE_PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
]] COMPONENT kit)

# The documents, as in the source tree, the contract headed by the version it
# describes, and the licences.
file(READ docs/installer-contract.md setup_contract)
string(REGEX REPLACE "^# The installer contract\n" "# The installer contract of setup ${PROJECT_VERSION}\n"
       setup_contract "${setup_contract}")
if(NOT setup_contract MATCHES "^# The installer contract of setup ")
  message(FATAL_ERROR "docs/installer-contract.md does not begin with \"# The installer contract\"")
endif()
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/kit/installer-contract.md" "${setup_contract}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/docs/installer-contract.md")
install(FILES README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT kit)
install(FILES docs/licences.txt DESTINATION "${CMAKE_INSTALL_DOCDIR}" RENAME copyright COMPONENT kit)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/kit/installer-contract.md" docs/window-mode.md
              docs/status-window.png docs/error-box.png docs/usage-box.png
        DESTINATION "${CMAKE_INSTALL_DOCDIR}/docs" COMPONENT kit)

configure_package_config_file(cmake/setupConfig.cmake.in
  "${CMAKE_CURRENT_BINARY_DIR}/setupConfig.cmake"
  INSTALL_DESTINATION "${setup_package_dir}"
  PATH_VARS SETUP_SHARE_DIR)
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/setupConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/setupConfig.cmake"
              "${CMAKE_CURRENT_BINARY_DIR}/setupConfigVersion.cmake"
        DESTINATION "${setup_package_dir}" COMPONENT kit)
