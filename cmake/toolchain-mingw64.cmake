# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads), against the Qt and
# the libraries that scripts/install-windows-deps puts into its cache:
#
#   scripts/install-windows-deps
#   cmake -S . -B build-win -G Ninja --toolchain cmake/toolchain-mingw64.cmake
#
# The cache folder is QUILLON_WINDOWS_DEPS (environment), else
# ${XDG_CACHE_HOME:-$HOME/.cache}/quillon-windows, the script's own default.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(DEFINED ENV{QUILLON_WINDOWS_DEPS})
    set(QUILLON_WINDOWS_DEPS "$ENV{QUILLON_WINDOWS_DEPS}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(QUILLON_WINDOWS_DEPS "$ENV{XDG_CACHE_HOME}/quillon-windows")
else()
    set(QUILLON_WINDOWS_DEPS "$ENV{HOME}/.cache/quillon-windows")
endif()

# Qt for mingw: the libraries and CMake packages come from its prefix, the tools that run
# during the build (moc, rcc, uic) from the host's Qt of the same version.
set(QUILLON_QT_MINGW "${QUILLON_WINDOWS_DEPS}/qt6-mingw")
set(QT_HOST_PATH /usr)
set(Qt6HostInfo_DIR /usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo)
list(APPEND CMAKE_PREFIX_PATH "${QUILLON_QT_MINGW}")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${QUILLON_QT_MINGW}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
