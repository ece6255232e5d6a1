# cmake --install: the launcher, the installer tool, the CMake function and a
# package configuration, so that a product's tree can say
#   find_package(setup CONFIG REQUIRED)
#   add_self_extracting_installer(...)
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
        DESTINATION "${SETUP_SHARE_DIR}/cmake")
install(PROGRAMS tools/mkinstaller.py DESTINATION "${SETUP_SHARE_DIR}/tools")
# The tool's package, beside it; the function asks its table of settings too.
install(DIRECTORY tools/setupkit DESTINATION "${SETUP_SHARE_DIR}/tools"
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
# The launchers that ship, those scripts/build-launchers.sh has built, where
# the tool looks for them: <share>/launchers/<Java architecture>/setup.
file(GLOB setup_shipped_launchers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/build-launchers/*/setup")
foreach(launcher IN LISTS setup_shipped_launchers)
  get_filename_component(arch "${launcher}" DIRECTORY)
  get_filename_component(arch "${arch}" NAME)
  install(PROGRAMS "${launcher}" DESTINATION "${SETUP_SHARE_DIR}/launchers/${arch}")
endforeach()

configure_package_config_file(cmake/setupConfig.cmake.in
  "${CMAKE_CURRENT_BINARY_DIR}/setupConfig.cmake"
  INSTALL_DESTINATION "${setup_package_dir}"
  PATH_VARS SETUP_SHARE_DIR)
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/setupConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/setupConfig.cmake"
              "${CMAKE_CURRENT_BINARY_DIR}/setupConfigVersion.cmake"
        DESTINATION "${setup_package_dir}")
