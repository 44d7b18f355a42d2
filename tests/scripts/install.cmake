# The program as it is installed: cmake --install into a temporary prefix, the
# Debian package that cpack makes, and the RUVANE.INI samples of the README and
# the manual page checked by binkd itself. The install and the package both
# write the build's install manifest, so they never run at the same time.
add_test(NAME install_prefix
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/check-install.sh
          ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION})
set_tests_properties(install_prefix PROPERTIES TIMEOUT 300 RESOURCE_LOCK ruvane_install_manifest)

find_program(RUVANE_DPKG_DEB dpkg-deb)
if(RUVANE_DPKG_DEB)
  add_test(NAME install_package
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/check-package.sh
            ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} ${CMAKE_CPACK_COMMAND})
  set_tests_properties(install_package PROPERTIES TIMEOUT 300 RESOURCE_LOCK ruvane_install_manifest)
else()
  message(STATUS "install_package skipped: dpkg-deb missing")
endif()

if(TARGET bt-binkd)
  add_test(NAME install_ini_samples
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/check-ini-samples.sh
            ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/man/bt-binkd.1.in
            $<TARGET_FILE:bt-binkd>)
  set_tests_properties(install_ini_samples PROPERTIES TIMEOUT 120)
endif()
