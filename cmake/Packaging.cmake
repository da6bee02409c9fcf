# `make package`: Debian packages of the agent and of the lobby server (CPack).
#   orbweave         the agent and its tools (orbweave, orbweave-ctl,
#                    orbweave-theme, orbweave-gamesim, orbweave-partners) and
#                    the texts and settings a game folder starts from, in
#                    /usr/share/orbweave
#   orbweave-server  the lobby server, its settings in /etc/orbweave, its
#                    systemd unit; its data lives in /var/lib/orbweave-server
#                    (made by systemd, StateDirectory=)
include(GNUInstallDirs)

# The programs are built before packaging (make package builds them first);
# cpack itself builds nothing, so packaging inside a test run of the same
# build folder never starts a second build there.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS orbweave orbweave-ctl orbweave-theme orbweave-gamesim orbweave-partners
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT agent)
install(FILES data/Orbweave.txt data/MP_UIstrings.txt data/Orbweave.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/orbweave COMPONENT agent)
install(FILES docs/user-guide.md docs/configuration.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orbweave COMPONENT agent)

install(TARGETS orbweave-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(FILES data/orbweave-server.ini DESTINATION /etc/orbweave COMPONENT server)
install(FILES packaging/orbweave-server.service DESTINATION /lib/systemd/system COMPONENT server)
install(FILES docs/server.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orbweave-server COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbweave)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "OrbWeave developers <orbweave@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OrbWeave: the multiplayer lobby of the card game Quarn")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL agent server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_AGENT_PACKAGE_NAME orbweave)
set(CPACK_DEBIAN_AGENT_DESCRIPTION "The agent a game starts beside itself: the users online, private\nmessages, chats and duels, whose moves it carries between the two games;\nwith its automation client, theme generator, game stand-in and partners.")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME orbweave-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "The lobby server OrbWeave agents connect to over TCP/IP: headless,\nwith an admin console, bans and quotas, run as a systemd service.")
# The settings file is the operator's: an upgrade keeps their changes.
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/server/conffiles")
include(CPack)
