# Read by cpack when it makes a package (CPACK_PROJECT_CONFIG_FILE): the
# maintainer that the builder set (cmake/maintainer.cmake), or a clear stop.
include("${CPACK_RUVANE_SOURCE_DIR}/cmake/maintainer.cmake")
ruvane_package_maintainer("${CPACK_RUVANE_MAINTAINER}" maintainer)
if(maintainer STREQUAL "")
  message(FATAL_ERROR "The package needs a maintainer: set DEBFULLNAME and DEBEMAIL in the "
                      "environment, or configure with -DRUVANE_PACKAGE_MAINTAINER=\"Name <address>\".")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainer}")
set(CPACK_PACKAGE_CONTACT "${maintainer}")
