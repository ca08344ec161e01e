# The libraries the project builds on, as targets: Threads::Threads,
# tavlore_sodium, asio_headers, msgpack_headers, GTest and (with the app) Qt.
# Debian provides libsodium through pkg-config and Asio and msgpack-cxx as
# plain headers; vcpkg (Windows) provides libsodium as the CMake package
# unofficial-sodium and the headers in its own include folder.

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# vcpkg's package first, so that a stray pkg-config on a Windows machine
# (one comes with Perl) plays no part there; elsewhere the package is
# missing and pkg-config finds libsodium.
add_library(tavlore_sodium INTERFACE)
find_package(unofficial-sodium CONFIG QUIET)
if(unofficial-sodium_FOUND)
    target_link_libraries(tavlore_sodium INTERFACE unofficial-sodium::sodium)
else()
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
        pkg_check_modules(SODIUM IMPORTED_TARGET libsodium)
    endif()
    if(NOT TARGET PkgConfig::SODIUM)
        message(FATAL_ERROR "libsodium not found: neither as the CMake package unofficial-sodium (vcpkg) "
                            "nor through pkg-config (libsodium)")
    endif()
    target_link_libraries(tavlore_sodium INTERFACE PkgConfig::SODIUM)
endif()

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(asio_headers INTERFACE)
target_include_directories(asio_headers SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})

# msgpack-cxx is header-only; its CMake package drags in Boost, which we do not
# need: use the headers with MSGPACK_NO_BOOST.
find_path(MSGPACK_INCLUDE_DIR msgpack.hpp REQUIRED)
add_library(msgpack_headers INTERFACE)
target_include_directories(msgpack_headers SYSTEM INTERFACE ${MSGPACK_INCLUDE_DIR})
target_compile_definitions(msgpack_headers INTERFACE MSGPACK_NO_BOOST MSGPACK_DEFAULT_API_VERSION=3)

find_package(GTest REQUIRED)
# A cross build may draw the icons with the build machine's own
# tavlore_render_icons (from a native build); it then needs no SVG module
# for the target system.
set(TAVLORE_RENDER_ICONS "" CACHE FILEPATH "A tavlore_render_icons that runs on the build machine (cross builds)")
if(TAVLORE_BUILD_APP)
    set(qt_components Core Gui Widgets Test)
    if(NOT TAVLORE_RENDER_ICONS)
        list(APPEND qt_components Svg)
    endif()
    find_package(Qt6 6.4 REQUIRED COMPONENTS ${qt_components})
endif()
