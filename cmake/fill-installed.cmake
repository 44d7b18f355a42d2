# Run by `cmake --install` (and by cpack, which installs the same way): fills
# the folders of this install into files that name them, and installs them.
#
# The install script sets CMAKE_INSTALL_PREFIX to the prefix of this install
# (the default, `--prefix DIR`, or the package's /usr); DESTDIR, when set,
# is added by file(INSTALL) alone, so the files name the folders as they are
# on the machine that runs the programs.
#
# Expected variables:
#   RUVANE_FILL_FILES   list of source|destination-folder|kind entries
#                       (kind "man" escapes the paths for roff, "unit"
#                       for a systemd unit, "plain" leaves them)
#   RUVANE_FILL_WORK    folder for the filled-in files
#   RUVANE_REL_BINDIR, RUVANE_REL_DOCDIR, RUVANE_REL_UNITDIR   the folders,
#                       relative to the prefix unless absolute; the units'
#                       folder (and a destination) @RUVANE_AUTO_UNITDIR@ when
#                       the prefix decides it
#   RUVANE_CHANGELOG    the changelog in Debian's format
#   RUVANE_GIVEN_MAINTAINER   the maintainer given to cmake, if any
#                       (cmake/maintainer.cmake, included before)
#
# Placeholders: @RUVANE_BINDIR@ (the folder of ruvane and bt-binkd),
# @RUVANE_DOCDIR@ (the documentation folder) and @RUVANE_UNITDIR@ (the systemd
# user units), as absolute paths.

# Compresses `file` into `file`.gz as Debian wants manual pages and changelogs:
# the most compression, and no name or time in the header (gzip -9n), so that
# the same sources give the same bytes.
function(ruvane_gzip file)
  execute_process(COMMAND gzip -9n -c "${file}" OUTPUT_FILE "${file}.gz" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed (${rc})")
  endif()
endfunction()

function(ruvane_full_dir rel out)
  if(IS_ABSOLUTE "${rel}")
    set(${out} "${rel}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${rel}" PARENT_SCOPE)
  endif()
endfunction()

# The units' folder as the prefix asks: the distribution's lib/systemd/user
# below /usr, share/systemd/user below any other prefix.
if(RUVANE_REL_UNITDIR STREQUAL "@RUVANE_AUTO_UNITDIR@")
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(RUVANE_REL_UNITDIR "lib/systemd/user")
  else()
    set(RUVANE_REL_UNITDIR "share/systemd/user")
  endif()
endif()
ruvane_full_dir("${RUVANE_REL_BINDIR}" bindir)
ruvane_full_dir("${RUVANE_REL_DOCDIR}" docdir)
ruvane_full_dir("${RUVANE_REL_UNITDIR}" unitdir)
file(MAKE_DIRECTORY "${RUVANE_FILL_WORK}")
foreach(entry IN LISTS RUVANE_FILL_FILES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 source)
  list(GET parts 1 destination)
  list(GET parts 2 kind)
  set(b "${bindir}")
  set(d "${docdir}")
  set(u "${unitdir}")
  if(kind STREQUAL "man")
    # In roff a backslash starts an escape and "-" may become a hyphen that
    # a copied command line does not work with.
    foreach(v b d u)
      string(REPLACE "\\" "\\e" ${v} "${${v}}")
      string(REPLACE "-" "\\-" ${v} "${${v}}")
    endforeach()
  elseif(kind STREQUAL "unit")
    # In a systemd unit "%" starts a specifier and a backslash an escape.
    foreach(v b d u)
      string(REPLACE "\\" "\\\\" ${v} "${${v}}")
      string(REPLACE "%" "%%" ${v} "${${v}}")
    endforeach()
  endif()
  file(READ "${source}" text)
  string(REPLACE "@RUVANE_BINDIR@" "${b}" text "${text}")
  string(REPLACE "@RUVANE_DOCDIR@" "${d}" text "${text}")
  string(REPLACE "@RUVANE_UNITDIR@" "${u}" text "${text}")
  get_filename_component(name "${source}" NAME)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  file(WRITE "${RUVANE_FILL_WORK}/${name}" "${text}")
  if(destination STREQUAL "@RUVANE_AUTO_UNITDIR@")
    set(destination "${RUVANE_REL_UNITDIR}")
  endif()
  ruvane_full_dir("${destination}" to)
  if(kind STREQUAL "man")
    ruvane_gzip("${RUVANE_FILL_WORK}/${name}")
    set(name "${name}.gz")
  endif()
  file(INSTALL DESTINATION "${to}" TYPE FILE FILES "${RUVANE_FILL_WORK}/${name}")
endforeach()

# The changelog in Debian's format, its last lines naming the package's
# maintainer: installed when one is set, which cpack makes sure of.
ruvane_package_maintainer("${RUVANE_GIVEN_MAINTAINER}" maintainer)
if(NOT maintainer STREQUAL "")
  file(READ "${RUVANE_CHANGELOG}" text)
  string(REPLACE "@RUVANE_PACKAGE_MAINTAINER@" "${maintainer}" text "${text}")
  file(WRITE "${RUVANE_FILL_WORK}/changelog" "${text}")
  ruvane_gzip("${RUVANE_FILL_WORK}/changelog")
  file(INSTALL DESTINATION "${docdir}" TYPE FILE FILES "${RUVANE_FILL_WORK}/changelog.gz")
endif()
