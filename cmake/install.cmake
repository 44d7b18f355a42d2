# Installation as a Linux program (cmake --install, and the Debian package that
# cpack makes from the same rules): the two programs, their manual pages, the
# documentation and the systemd user units for unattended polls.

install(TARGETS ruvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET bt-binkd)
  install(TARGETS bt-binkd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The manual pages carry the project version, filled in now, and the folders
# the programs and the documentation are installed to, filled in when they are
# installed (cmake/fill-installed.cmake): `cmake --install --prefix ~/.local`
# gives pages whose examples name ~/.local/bin, the package's name /usr/bin.
set(RUVANE_BINDIR "@RUVANE_BINDIR@")
set(RUVANE_DOCDIR "@RUVANE_DOCDIR@")
set(RUVANE_UNITDIR "@RUVANE_UNITDIR@")
set(ruvane_fill_files "")
foreach(page ruvane bt-binkd)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1.in @ONLY)
  list(APPEND ruvane_fill_files "${CMAKE_BINARY_DIR}/man/${page}.1.in|${CMAKE_INSTALL_MANDIR}/man1|man")
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/platform.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The systemd user units for unattended polls (ruvane-poll@<boss>.timer). The
# user's systemd finds them under share/systemd/user of /usr, /usr/local and
# ~/.local alike; their ExecStart names the installed ruvane.
set(RUVANE_USER_UNIT_DIR "${CMAKE_INSTALL_DATADIR}/systemd/user" CACHE STRING
    "Folder of the systemd user units, below the prefix unless absolute")
foreach(unit ruvane-poll@.service ruvane-poll@.timer)
  list(APPEND ruvane_fill_files "${CMAKE_SOURCE_DIR}/systemd/${unit}.in|${RUVANE_USER_UNIT_DIR}|unit")
endforeach()
install(CODE "
  set(RUVANE_FILL_FILES \"${ruvane_fill_files}\")
  set(RUVANE_FILL_WORK \"${CMAKE_BINARY_DIR}/installed\")
  set(RUVANE_REL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(RUVANE_REL_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
  set(RUVANE_REL_UNITDIR \"${RUVANE_USER_UNIT_DIR}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/fill-installed.cmake\")
")

# The Debian package: cpack -G DEB (or the "package" target) in the build
# directory makes ruvane_<version>_<arch>.deb.
set(RUVANE_PACKAGE_CONTACT "Ruvane maintainers <ruvane@localhost>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ruvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${RUVANE_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "netcall of a FidoNet point with Crosspoint's settings")
set(CPACK_PACKAGE_DESCRIPTION
"Ruvane makes the netcall of a FidoNet point whose mail is handled by the point
software Crosspoint. It reads Crosspoint's settings for the boss node, hands the
pending file requests and the outgoing mail to the mailer, runs the mailer once
per dialling attempt with a countdown between attempts, and afterwards moves the
received files that are not mail into Crosspoint's file directory.
.
The package holds ruvane and bt-binkd, the mailer adapter that takes
BinkleyTerm's place and makes the call with binkd.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DEPENDS binkd)
# The C and C++ runtime libraries are added to the dependencies by
# dpkg-shlibdeps (package dpkg-dev) where it is installed.
find_program(RUVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(RUVANE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
