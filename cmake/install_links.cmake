# Run by `cmake --install`: QUENDRIL, the name the usage screen shows, as a link to
# the program, listed in the install manifest. Where the file system ignores case,
# that name already is the program itself: the link is then left out rather than put
# in its place.
#
# Set before this script runs (by the install(CODE) line beside it):
#   QUENDRIL_INSTALL_BINDIR            the programs' folder under the prefix
#   QUENDRIL_CASE_INSENSITIVE_INSTALL  ON to treat the target as ignoring case
# The environment's QUENDRIL_CASE_INSENSITIVE_INSTALL, when set, does the same.
set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${QUENDRIL_INSTALL_BINDIR}")
if(QUENDRIL_CASE_INSENSITIVE_INSTALL OR "$ENV{QUENDRIL_CASE_INSENSITIVE_INSTALL}"
   OR (EXISTS "${bin}/QUENDRIL" AND NOT IS_SYMLINK "${bin}/QUENDRIL"))
  message(STATUS "Skipping: ${bin}/QUENDRIL (the file system ignores case: it is quendril itself)")
else()
  message(STATUS "Installing: ${bin}/QUENDRIL -> quendril")
  file(CREATE_LINK quendril "${bin}/QUENDRIL" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${bin}/QUENDRIL")
endif()
