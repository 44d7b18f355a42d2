# Installation as a Linux program (cmake --install, and the Debian package that
# cpack makes from the same rules): the two programs, their manual pages, the
# documentation and the systemd user units for unattended polls.

install(TARGETS ruvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET bt-binkd)
  install(TARGETS bt-binkd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The release of this version: the top entry of packaging/changelog (Debian's
# format), which must name the project version; its date is the date of the
# manual pages.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog ruvane_changelog_top LIMIT_COUNT 1)
if(NOT ruvane_changelog_top MATCHES "^ruvane \\(([^)]+)\\) " OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: the top entry is not version ${PROJECT_VERSION}: "
                      "add an entry for it (${ruvane_changelog_top})")
endif()
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog ruvane_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT ruvane_changelog_trailer MATCHES ">?  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no date in the top entry's last line (${ruvane_changelog_trailer})")
endif()
set(ruvane_day ${CMAKE_MATCH_1})
set(ruvane_year ${CMAKE_MATCH_3})
set(ruvane_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND ruvane_months ${CMAKE_MATCH_2} ruvane_month)
math(EXPR ruvane_month "${ruvane_month} + 1")
if(ruvane_month LESS 10)
  set(ruvane_month "0${ruvane_month}")
endif()
string(LENGTH "${ruvane_day}" ruvane_day_length)
if(ruvane_day_length EQUAL 1)
  set(ruvane_day "0${ruvane_day}")
endif()
set(RUVANE_RELEASE_DATE "${ruvane_year}-${ruvane_month}-${ruvane_day}")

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
# The licence in Debian's machine-readable form, and a point's set-up to copy.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The systemd user units for unattended polls (ruvane-poll@<boss>.timer); their
# ExecStart names the installed ruvane. Below /usr (the package) they go to
# lib/systemd/user, where Debian puts the units of its packages; below any
# other prefix to share/systemd/user, which the user's systemd searches for
# /usr/local and ~/.local alike (it has no lib/systemd/user for ~/.local).
set(RUVANE_SYSTEMD_USER_DIR "" CACHE STRING
    "Folder of the systemd user units, below the prefix unless absolute (empty: as the prefix asks)")
set(ruvane_unit_dir "${RUVANE_SYSTEMD_USER_DIR}")
if(ruvane_unit_dir STREQUAL "")
  set(ruvane_unit_dir "@RUVANE_AUTO_UNITDIR@")
endif()
foreach(unit ruvane-poll@.service ruvane-poll@.timer)
  list(APPEND ruvane_fill_files "${CMAKE_SOURCE_DIR}/systemd/${unit}.in|${ruvane_unit_dir}|unit")
endforeach()
install(CODE "
  set(RUVANE_FILL_FILES \"${ruvane_fill_files}\")
  set(RUVANE_FILL_WORK \"${CMAKE_BINARY_DIR}/installed\")
  set(RUVANE_REL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(RUVANE_REL_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
  set(RUVANE_REL_UNITDIR \"${ruvane_unit_dir}\")
  set(RUVANE_CHANGELOG \"${CMAKE_SOURCE_DIR}/packaging/changelog\")
  set(RUVANE_GIVEN_MAINTAINER \"${RUVANE_PACKAGE_MAINTAINER}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/maintainer.cmake\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/fill-installed.cmake\")
")

# The Debian package: cpack -G DEB (or the "package" target) in the build
# directory makes ruvane_<version>_<arch>.deb.
# Its maintainer is whoever builds it (cmake/maintainer.cmake): cpack stops
# with a message that says how to set one when none is set.
set(RUVANE_PACKAGE_MAINTAINER "" CACHE STRING
    "Maintainer of the Debian package, \"Name <address>\" (else DEBFULLNAME and DEBEMAIL)")
set(CPACK_RUVANE_MAINTAINER "${RUVANE_PACKAGE_MAINTAINER}")
set(CPACK_RUVANE_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_SOURCE_DIR}/cmake/cpack-project.cmake")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ruvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "netcall of a FidoNet point with Crosspoint's settings")
# Debian shows each line of the long description with a blank before it, and
# wants the lines within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
"Ruvane makes the netcall of a FidoNet point whose mail is handled by the
point software Crosspoint. It reads Crosspoint's settings for the boss node,
hands the pending file requests and the outgoing mail to the mailer, runs the
mailer once per dialling attempt with a countdown between attempts, and
afterwards moves the received files that are not mail into Crosspoint's file
directory.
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
