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
#                       relative to the prefix unless absolute
#
# Placeholders: @RUVANE_BINDIR@ (the folder of ruvane and bt-binkd),
# @RUVANE_DOCDIR@ (the documentation folder) and @RUVANE_UNITDIR@ (the systemd
# user units), as absolute paths.

function(ruvane_full_dir rel out)
  if(IS_ABSOLUTE "${rel}")
    set(${out} "${rel}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${rel}" PARENT_SCOPE)
  endif()
endfunction()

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
  ruvane_full_dir("${destination}" to)
  file(INSTALL DESTINATION "${to}" TYPE FILE FILES "${RUVANE_FILL_WORK}/${name}")
endforeach()
