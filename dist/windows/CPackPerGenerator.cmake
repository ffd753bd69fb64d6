# Read by cpack once per generator (CPACK_PROJECT_CONFIG_FILE): the installer is
# quillon-control-<version>-windows-x64-setup.exe, the ZIP keeps the plain name.
if(CPACK_GENERATOR STREQUAL "NSIS")
    set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
