# The maintainer of the Debian package, which whoever builds the package sets
# (a package names the person who answers for it): RUVANE_PACKAGE_MAINTAINER
# ("Name <address>") when given to cmake, else DEBFULLNAME and DEBEMAIL from
# the environment, as Debian's own tools (dch) take them. Empty when neither
# is set. Included by the install step and by cpack's project settings.
function(ruvane_package_maintainer given out)
  if(NOT given STREQUAL "")
    set(${out} "${given}" PARENT_SCOPE)
  elseif(NOT "$ENV{DEBFULLNAME}" STREQUAL "" AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
    set(${out} "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
