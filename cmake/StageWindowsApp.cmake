# Lays out a Windows application folder as windeployqt would: the program, Bot.exe and conf.ini,
# the DLLs they load (Qt's and mingw's runtime, found by reading the programs' imports), the
# platform plugin in platforms\ and the style plugin in styles\. Run with cmake -P:
#
#   -DPROGRAM=quillon-control.exe -DBOT=Bot.exe -DSETTINGS=conf.ini -DQT_PREFIX=<Qt for mingw>
#   -DDLL_DIRS=<folders;of;DLLs> -DOBJDUMP=x86_64-w64-mingw32-objdump -DDESTINATION=<folder>
foreach(variable PROGRAM BOT SETTINGS QT_PREFIX DLL_DIRS OBJDUMP DESTINATION)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "StageWindowsApp: ${variable} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE "${DESTINATION}")
file(MAKE_DIRECTORY "${DESTINATION}/platforms" "${DESTINATION}/styles")
file(COPY "${PROGRAM}" "${BOT}" DESTINATION "${DESTINATION}")
file(COPY_FILE "${SETTINGS}" "${DESTINATION}/conf.ini")
set(plugins
    "${QT_PREFIX}/plugins/platforms/qwindows.dll"
    "${QT_PREFIX}/plugins/styles/qwindowsvistastyle.dll")
file(COPY "${QT_PREFIX}/plugins/platforms/qwindows.dll" DESTINATION "${DESTINATION}/platforms")
file(COPY "${QT_PREFIX}/plugins/styles/qwindowsvistastyle.dll" DESTINATION "${DESTINATION}/styles")

# Every DLL of DLL_DIRS that the programs or the plugins import, directly or through another
# such DLL. The system's own DLLs are in none of those folders and stay out.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM "windows+pe")
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL "objdump")
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${OBJDUMP}")
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES "${PROGRAM}" "${BOT}"
    MODULES ${plugins}
    DIRECTORIES ${DLL_DIRS}
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
    RESOLVED_DEPENDENCIES_VAR found
    UNRESOLVED_DEPENDENCIES_VAR system)
file(COPY ${found} DESTINATION "${DESTINATION}")
message(STATUS "Windows application folder: ${DESTINATION}")
