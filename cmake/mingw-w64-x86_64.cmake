# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX
# threads flavour, for std::thread). Programs are linked statically, so they
# run without any DLL beside them; Wine runs them for CTest.
#
# TAVLORE_WIN_DEPS names the folder where scripts/win-cross installed the
# Windows builds of libsodium and GoogleTest and linked the header-only
# libraries (asio, msgpack-cxx).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

if(NOT TAVLORE_WIN_DEPS AND DEFINED ENV{TAVLORE_WIN_DEPS})
    set(TAVLORE_WIN_DEPS $ENV{TAVLORE_WIN_DEPS})
endif()
if(NOT TAVLORE_WIN_DEPS)
    message(FATAL_ERROR "Set TAVLORE_WIN_DEPS to the Windows dependencies folder (scripts/win-cross makes it)")
endif()
# Try-compiles get the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVLORE_WIN_DEPS)

# Folders given in CMAKE_PREFIX_PATH (a Qt built for Windows) are searched too.
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${TAVLORE_WIN_DEPS} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Header-only libraries sit in the dependencies folder beside libsodium's headers.
set(CMAKE_C_FLAGS_INIT "-isystem ${TAVLORE_WIN_DEPS}/include")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${TAVLORE_WIN_DEPS}/include")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(TAVLORE_WINE NAMES wine64 wine)
if(TAVLORE_WINE)
    # Through a launcher that starts a program once more when Wine itself
    # failed to start it (scripts/lib/wine-test-launcher).
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/wine-test-launcher ${TAVLORE_WINE})
endif()
