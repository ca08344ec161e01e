# Run at install time on Windows (Packaging.cmake): copies into bin/ the
# libraries that the programs (TAVLORE_PROGRAMS) and the installed Qt
# plug-ins load, found in TAVLORE_LIBRARY_FOLDER; system libraries stay out.
if(TAVLORE_DUMPBIN)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL dumpbin)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${TAVLORE_DUMPBIN}")
endif()
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(GLOB_RECURSE plugins "${prefix}/plugins/*.dll")
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${TAVLORE_PROGRAMS}
    LIBRARIES ${plugins}
    DIRECTORIES "${TAVLORE_LIBRARY_FOLDER}"
    RESOLVED_DEPENDENCIES_VAR libraries
    UNRESOLVED_DEPENDENCIES_VAR unresolved
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
    POST_EXCLUDE_REGEXES "[/\\\\][Ss]ystem32[/\\\\]" "[/\\\\][Ww]indows[/\\\\]")
if(unresolved)
    message(WARNING "Libraries not found for the installation: ${unresolved}")
endif()
file(INSTALL ${libraries} DESTINATION "${prefix}/bin")
