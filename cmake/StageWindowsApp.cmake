# Lays out the Windows application folder that the ZIP and the installer ship, as windeployqt
# would: the program, the DLLs it loads (Qt's and mingw's runtime, found by reading the imports),
# the platform plugin in platforms\ and the style plugin in styles\, and its README. Never a bot
# nor a conf.ini: the folder is unpacked into the user's bot folder, whose files are the user's.
# Run with cmake -P:
#
#   -DPROGRAM=quillon-control.exe -DQT_PREFIX=<Qt for mingw> -DDLL_DIRS=<folders:of:DLLs>
#   -DOBJDUMP=x86_64-w64-mingw32-objdump -DREADME=<README.txt> -DVERSION=<x.y.z>
#   -DDESTINATION=<folder>
#   [-DSTRIP=x86_64-w64-mingw32-strip -DUNSTRIPPED=<folder>]
#
# With STRIP every program file is stripped of what running it does not need (most of the
# folder's size is the debug information of mingw's runtime); the files as they were are kept
# in UNSTRIPPED, in the same layout, to read crash reports with.
cmake_minimum_required(VERSION 3.25)
foreach(variable PROGRAM QT_PREFIX DLL_DIRS OBJDUMP README VERSION DESTINATION)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "StageWindowsApp: ${variable} is not set")
    endif()
endforeach()

string(REPLACE ":" ";" DLL_DIRS "${DLL_DIRS}")
file(REMOVE_RECURSE "${DESTINATION}")
set(plugins
    "${QT_PREFIX}/plugins/platforms/qwindows.dll"
    "${QT_PREFIX}/plugins/styles/qwindowsvistastyle.dll")

# Every DLL of DLL_DIRS that the program or the plugins import, directly or through another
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
# Pairs of the file and its folder inside the application folder ("." for the top).
list(GET plugins 0 platform_plugin)
list(GET plugins 1 style_plugin)
set(files "${PROGRAM}|." "${platform_plugin}|platforms" "${style_plugin}|styles")
set(pending "${PROGRAM}" ${plugins})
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
        list(APPEND files "${available_${name}}|.")
        list(APPEND pending "${available_${name}}")
    endforeach()
endwhile()

if(DEFINED UNSTRIPPED)
    file(REMOVE_RECURSE "${UNSTRIPPED}")
endif()
foreach(entry ${files})
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 file)
    list(GET entry 1 folder)
    cmake_path(GET file FILENAME name)
    file(MAKE_DIRECTORY "${DESTINATION}/${folder}")
    if(DEFINED STRIP)
        file(COPY "${file}" DESTINATION "${UNSTRIPPED}/${folder}")
        execute_process(COMMAND "${STRIP}" --strip-unneeded -o "${DESTINATION}/${folder}/${name}"
                                "${file}" COMMAND_ERROR_IS_FATAL ANY)
    else()
        file(COPY "${file}" DESTINATION "${DESTINATION}/${folder}")
    endif()
endforeach()
# Windows users read it in Notepad: CRLF. (@VERSION@ in it is the program's version.) Named after
# the program: a bot's folder may well have a README.txt of its own, which unpacking must not
# replace.
configure_file("${README}" "${DESTINATION}/quillon-control-README.txt" @ONLY NEWLINE_STYLE CRLF)
message(STATUS "Windows application folder: ${DESTINATION}")
