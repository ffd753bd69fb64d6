# Makes a target a real Windows desktop program: no console window (WIN32_EXECUTABLE), and as
# resources the application icon, the application manifest (dist/windows/*.manifest.in) and the
# version information. The .ico is made at build time from src/gui/pictures/window-icon.svg
# (the window icon's drawing as a filled glyph, which reads on dark taskbars as on light ones), in
# the sizes Windows asks for from the notification area (16) to Explorer's largest view (256).
enable_language(RC)
find_program(QUILLON_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(QUILLON_IMAGEMAGICK_CONVERT convert REQUIRED)
set(QUILLON_COPYRIGHT "Copyright (C) 2026 Orvanta" CACHE STRING
    "The copyright of the Windows program's version information")

function(quillon_windows_program target)
    set(svg ${PROJECT_SOURCE_DIR}/src/gui/pictures/window-icon.svg)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}-icon)
    set(QUILLON_ICO ${work}/${target}.ico)
    set(pngs)
    set(commands)
    foreach(size 16 20 24 32 40 48 64 128 256)
        list(APPEND pngs ${work}/${size}.png)
        list(APPEND commands COMMAND ${QUILLON_RSVG_CONVERT} --width ${size} --height ${size}
             --keep-aspect-ratio --output ${work}/${size}.png ${svg})
    endforeach()
    add_custom_command(OUTPUT ${QUILLON_ICO}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
        ${commands}
        COMMAND ${QUILLON_IMAGEMAGICK_CONVERT} ${pngs} ${QUILLON_ICO}
        DEPENDS ${svg}
        COMMENT "Application icon ${target}.ico from window-icon.svg"
        VERBATIM)
    set(QUILLON_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/dist/windows/quillon-control.manifest.in
        ${QUILLON_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/dist/windows/quillon-control.rc.in
        ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
        OBJECT_DEPENDS "${QUILLON_ICO};${QUILLON_MANIFEST}")
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    # The installer shows the same icon.
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON QUILLON_ICON ${QUILLON_ICO})
endfunction()
