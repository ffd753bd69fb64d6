# Windows programs built here run under wine through one wrapper, build/wine-run, used as the
# emulator of every Windows test and by hand: `build-win/wine-run build-win/some.exe`. It keeps a
# private wine prefix in the build folder and finds Qt's and mingw's DLLs without copying them.
find_program(QUILLON_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
find_program(QUILLON_WINESERVER NAMES wineserver REQUIRED)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE mingw_runtime_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(QUILLON_MINGW_RUNTIME_DIR "${mingw_runtime_dll}" DIRECTORY)
set(QUILLON_MINGW_SYSROOT_BIN /usr/x86_64-w64-mingw32/lib)
set(QUILLON_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
# Folders whose DLLs the programs load, in the order Windows would search them.
set(QUILLON_WINE_DLL_DIRS
    "${QUILLON_QT_MINGW}/bin:${QUILLON_MINGW_RUNTIME_DIR}:${QUILLON_MINGW_SYSROOT_BIN}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                     WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
