# Packages made by cpack from what `cmake --install` installs: a .tar.gz on
# Linux; on Windows an installer (NSIS) with Start menu entries and desktop
# shortcuts for Tavlore and Tavlore Viewer, the run-time libraries the
# programs load, and the firewall rules that let remotes find the viewer.

set(CPACK_PACKAGE_NAME "Tavlore")
set(CPACK_PACKAGE_VENDOR "Tavlore Software")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A remote control for an image viewer on the local network")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Tavlore")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Tavlore")
# Start menu entries: program (without .exe), title.
set(CPACK_PACKAGE_EXECUTABLES tavlore "Tavlore" tavlore-viewer "Tavlore Viewer")
# The values below reach the installer script as written here.
set(CPACK_VERBATIM_VARIABLES ON)
if(WIN32)
    set(CPACK_GENERATOR NSIS)
else()
    set(CPACK_GENERATOR TGZ)
endif()

# ---- the Windows installer (on Linux, cpack -G NSIS makes one from the Linux
# programs: tests/windows/installer_test.sh runs it under Wine) ----

set(CPACK_NSIS_PACKAGE_NAME "Tavlore")
set(CPACK_NSIS_DISPLAY_NAME "Tavlore")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/resources/icons/tavlore.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/resources/icons/tavlore.ico")
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\tavlore.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)

set(CPACK_NSIS_CREATE_ICONS_EXTRA [[
  CreateShortCut "$DESKTOP\Tavlore.lnk" "$INSTDIR\bin\tavlore.exe"
  CreateShortCut "$DESKTOP\Tavlore Viewer.lnk" "$INSTDIR\bin\tavlore-viewer.exe"
]])
set(CPACK_NSIS_DELETE_ICONS_EXTRA [[
  Delete "$DESKTOP\Tavlore.lnk"
  Delete "$DESKTOP\Tavlore Viewer.lnk"
]])

# Inbound rules, on private networks only (a home or office network the
# user marked as trusted; on public ones no one should find the viewer):
# the viewer answers searches on the discovery ports (UDP), takes sessions
# on the session ports (TCP) and serves its web remote on the port after
# them (TCP); Tavlore receives the answers to its searches on its discovery
# port. The ports are the framework's defaults (the port base in
# tether/include/tether/TetheringSettings.h, the range in
# tether/src/ManagerCore.h); TETHER_PORT_BASE moves them.
set(port_headers "${PROJECT_SOURCE_DIR}/tether/include/tether/TetheringSettings.h"
                 "${PROJECT_SOURCE_DIR}/tether/src/ManagerCore.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${port_headers})
set(port_lines)
foreach(header IN LISTS port_headers)
    file(STRINGS "${header}" lines REGEX "inline constexpr .*(kDefaultPortBase|kPortRange) = [0-9]+;")
    list(APPEND port_lines ${lines})
endforeach()
string(REGEX MATCH "kDefaultPortBase = ([0-9]+)" _ "${port_lines}")
set(port_base ${CMAKE_MATCH_1})
string(REGEX MATCH "kPortRange = ([0-9]+)" _ "${port_lines}")
set(port_range ${CMAKE_MATCH_1})
if(NOT port_base OR NOT port_range)
    message(FATAL_ERROR "Packaging: the default ports are not found in ${port_headers}")
endif()
math(EXPR discovery_last "${port_base} + ${port_range} - 1")
math(EXPR session_first "${port_base} + ${port_range}")
math(EXPR session_last "${port_base} + 2 * ${port_range} - 1")
math(EXPR web_port "${port_base} + 2 * ${port_range}")
set(TAVLORE_DISCOVERY_PORTS "${port_base}-${discovery_last}")
set(TAVLORE_SESSION_PORTS "${session_first}-${session_last}")
set(TAVLORE_WEB_PORT "${web_port}")

set(firewall_delete [[
  nsExec::ExecToLog 'netsh advfirewall firewall delete rule name="Tavlore Viewer"'
  nsExec::ExecToLog 'netsh advfirewall firewall delete rule name="Tavlore"'
]])
# firewall_rule(<name> <program> <protocol> <ports>): appends the command
# that adds the rule to CPACK_NSIS_EXTRA_INSTALL_COMMANDS.
function(firewall_rule name program protocol ports)
    string(APPEND CPACK_NSIS_EXTRA_INSTALL_COMMANDS
        "  nsExec::ExecToLog 'netsh advfirewall firewall add rule name=\"${name}\" dir=in action=allow "
        "program=\"$INSTDIR\\bin\\${program}\" enable=yes profile=private protocol=${protocol} localport=${ports}'\n")
    set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "${CPACK_NSIS_EXTRA_INSTALL_COMMANDS}" PARENT_SCOPE)
endfunction()
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "${firewall_delete}")  # a new installation replaces the rules
firewall_rule("Tavlore Viewer" tavlore-viewer.exe UDP ${TAVLORE_DISCOVERY_PORTS})
firewall_rule("Tavlore Viewer" tavlore-viewer.exe TCP ${TAVLORE_SESSION_PORTS})
firewall_rule("Tavlore Viewer" tavlore-viewer.exe TCP ${TAVLORE_WEB_PORT})
firewall_rule("Tavlore" tavlore.exe UDP ${TAVLORE_DISCOVERY_PORTS})
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "${firewall_delete}")

# The run-time libraries beside the programs: Qt's libraries and plug-ins
# (Qt's deployment script, windeployqt), then the other libraries that the
# programs and those plug-ins load (libsodium, the image codecs), from the
# folder that holds Qt's own (vcpkg keeps every library there), and the
# compiler's run-time.
if(WIN32 AND TAVLORE_BUILD_APP)
    set(windows_programs tavlore tavlore-viewer)
    if(Qt6_VERSION VERSION_GREATER_EQUAL 6.5)
        foreach(program IN LISTS windows_programs)
            qt_generate_deploy_app_script(TARGET ${program} OUTPUT_SCRIPT deploy_script
                                          NO_TRANSLATIONS NO_COMPILER_RUNTIME)
            install(SCRIPT ${deploy_script})
        endforeach()
    else()
        message(WARNING "Packaging: Qt 6.5 or later is needed to install Qt's run-time files")
    endif()
    get_filename_component(compiler_folder "${CMAKE_CXX_COMPILER}" DIRECTORY)
    find_program(TAVLORE_DUMPBIN dumpbin HINTS "${compiler_folder}")
    set(program_files)
    foreach(program IN LISTS windows_programs)
        list(APPEND program_files "$<TARGET_FILE:${program}>")
    endforeach()
    install(CODE "
        set(TAVLORE_PROGRAMS \"${program_files}\")
        set(TAVLORE_LIBRARY_FOLDER \"$<TARGET_FILE_DIR:Qt6::Core>\")
        set(TAVLORE_DUMPBIN \"${TAVLORE_DUMPBIN}\")
    ")
    install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/InstallRuntimeLibraries.cmake")
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
    include(InstallRequiredSystemLibraries)
endif()

include(CPack)
