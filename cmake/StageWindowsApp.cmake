# Lays out a Windows application folder as windeployqt would: the program, Bot.exe and conf.ini,
# the DLLs they load (Qt's and mingw's runtime, found by reading the programs' imports), the
# platform plugin in platforms\ and the style plugin in styles\. Run with cmake -P:
#
#   -DPROGRAM=quillon-control.exe -DBOT=Bot.exe -DSETTINGS=conf.ini -DQT_PREFIX=<Qt for mingw>
#   -DDLL_DIRS=<folders:of:DLLs> -DOBJDUMP=x86_64-w64-mingw32-objdump -DDESTINATION=<folder>
cmake_minimum_required(VERSION 3.25)
foreach(variable PROGRAM BOT SETTINGS QT_PREFIX DLL_DIRS OBJDUMP DESTINATION)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "StageWindowsApp: ${variable} is not set")
    endif()
endforeach()

string(REPLACE ":" ";" DLL_DIRS "${DLL_DIRS}")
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
# such DLL. The system's own DLLs are in none of those folders and stay out. Windows matches DLL
# names without regard to case, and the imports do not always spell them as the files are named.
foreach(dir ${DLL_DIRS})
    file(GLOB dlls "${dir}/*.dll")
    foreach(dll ${dlls})
        cmake_path(GET dll FILENAME name)
        string(TOLOWER "${name}" name)
        if(NOT DEFINED available_${name})
            set(available_${name} "${dll}")
        endif()
    endforeach()
endforeach()
set(pending "${PROGRAM}" "${BOT}" ${plugins})
set(seen)
while(pending)
    list(POP_FRONT pending file)
    execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE imports COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${imports}")
    foreach(import ${imports})
        string(REGEX REPLACE "^DLL Name: (.+)$" "\\1" name "${import}")
        string(STRIP "${name}" name)
        string(TOLOWER "${name}" name)
        if(name IN_LIST seen OR NOT DEFINED available_${name})
            continue()
        endif()
        list(APPEND seen "${name}")
        file(COPY "${available_${name}}" DESTINATION "${DESTINATION}")
        list(APPEND pending "${available_${name}}")
    endforeach()
endwhile()
message(STATUS "Windows application folder: ${DESTINATION}")
