# Each folder of src/ is one library. Its include root, made in the build tree, holds that folder
# alone (src/<folder> seen as <folder>/), so `#include "<folder>/..."` finds a folder's headers
# only in code whose library links that folder's library: an include that reaches a folder the
# library does not name fails to compile. scripts/check-includes says which arrows are allowed.

# quillon_library(<target> <folder>): the static library of src/<folder>, with its own include
# root and the project's compiler options. The folder's CMakeLists.txt adds the sources and names
# the libraries it uses.
function(quillon_library target folder)
    set(root ${PROJECT_BINARY_DIR}/include-roots/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    add_library(${target} STATIC)
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC quillon_options)
endfunction()

# quillon_header_only(<target> <folder> <header>): one header of src/<folder> for code outside
# the panel (the stand-in bot), as <folder>/<header> and nothing else of that folder.
function(quillon_header_only target folder header)
    set(root ${PROJECT_BINARY_DIR}/include-roots/${target}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder}/${header} ${root}/${header} SYMBOLIC)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_BINARY_DIR}/include-roots/${target})
endfunction()
