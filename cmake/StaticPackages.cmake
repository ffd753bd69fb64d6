# quillon_static_package(PREFIX MODULE): the imported target PkgConfig::PREFIX for a pkg-config
# module, as pkg_check_modules(PREFIX IMPORTED_TARGET MODULE) would make it, but linked from the
# module's static archives (and those of what it requires privately), not its shared objects.
#
# Used for the two small libraries only the panel needs (the settings reader, the QR encoder):
# each shared object costs every start of the program a load, its own relocations and one more
# library in every symbol look-up, before the icon can show. Their archives come from the same
# Debian -dev packages and are built position independent, as Debian builds everything.
function(quillon_static_package prefix module)
    set(target PkgConfig::${prefix})
    pkg_check_modules(_${prefix} REQUIRED QUIET ${module})
    set(archives)
    foreach(name IN LISTS _${prefix}_STATIC_LIBRARIES)
        find_library(_${prefix}_${name}_archive NAMES lib${name}.a
                     HINTS ${_${prefix}_STATIC_LIBRARY_DIRS} NO_CACHE REQUIRED)
        list(APPEND archives ${_${prefix}_${name}_archive})
    endforeach()
    add_library(${target} INTERFACE IMPORTED)
    target_include_directories(${target} INTERFACE ${_${prefix}_INCLUDE_DIRS})
    target_link_libraries(${target} INTERFACE ${archives})
endfunction()
