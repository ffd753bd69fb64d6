# The libraries of a Windows build. Qt 6 comes as a CMake package; the others are built from
# their sources (Debian's source packages, fetched by scripts/install-windows-deps into
# QUILLON_WINDOWS_DEPS), behind the same target names the Linux build gets from pkg-config, so
# the rest of the build files need not know which system they build for.
#
# QUILLON_WINDOWS_DEPS holds src/qr-code-generator, src/nlohmann-json3, src/cpp-httplib and
# boost-include/boost; the mingw toolchain file points at the script's cache. A native build
# points it at a folder of the same layout (the upstream sources of the same libraries).
set(QUILLON_WINDOWS_DEPS "${QUILLON_WINDOWS_DEPS}" CACHE PATH
    "Folder holding the sources of the Windows build's libraries")
set(QUILLON_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source folder")
set(deps "${QUILLON_WINDOWS_DEPS}")
foreach(required src/qr-code-generator/cpp/qrcodegen.cpp src/nlohmann-json3/single_include
        src/cpp-httplib/httplib.h)
    if(NOT EXISTS "${deps}/${required}")
        message(FATAL_ERROR "${deps}/${required} is missing: run scripts/install-windows-deps")
    endif()
endforeach()

# No Qt Network: the control channel is a Win32 named pipe of the platform library's own.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets)

# Nayuki's QR code generator: one source file.
add_library(quillon_qrcodegen STATIC "${deps}/src/qr-code-generator/cpp/qrcodegen.cpp")
target_include_directories(quillon_qrcodegen SYSTEM PUBLIC "${deps}/src/qr-code-generator/cpp")
target_compile_features(quillon_qrcodegen PUBLIC cxx_std_11)
add_library(PkgConfig::QRCODEGEN INTERFACE IMPORTED)
target_link_libraries(PkgConfig::QRCODEGEN INTERFACE quillon_qrcodegen)

# nlohmann/json: headers only.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
    "${deps}/src/nlohmann-json3/single_include")

# cpp-httplib as its author ships it, a single header, over Winsock.
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE "${deps}/src/cpp-httplib")
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32)

# Boost (Asio, Beast): headers only, Debian's own. The folder holds nothing but a link to the
# boost folder, so that no other header of the host comes before mingw's own. (Winsock is linked
# by the HTTP client itself.)
add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE "${deps}/boost-include")
