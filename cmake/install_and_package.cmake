# What `cmake --install` puts where, and the packages cpack makes of it: a .tar.gz
# for Linux (bin/, share/man/man1/, share/doc/quendril/), a .zip for Windows (the
# three programs at the top, the manual pages as text in manual/, the docs in docs/).
#   cpack --config BUILD/CPackConfig.cmake -B BUILD/packages    (or .ci/packages)
include(GNUInstallDirs)
set(QUENDRIL_DOCS
  README.md
  docs/design.md
  docs/pas-format.md
  docs/pem-format.md
  docs/quendril-check.schema.json
  examples/example.pem
  examples/example.pas
)
set(QUENDRIL_MAN_PAGES
  man/quendril.1
  man/quendril-check.1
  man/quendril-preview.1
)
if(WIN32)
  install(TARGETS quendril quendril-check quendril-preview RUNTIME DESTINATION .)
  # The manual pages as plain text, rendered here by groff (Windows has no man).
  find_program(QUENDRIL_GROFF groff REQUIRED)
  set(texts)
  foreach(page ${QUENDRIL_MAN_PAGES})
    get_filename_component(name ${page} NAME_WE)
    set(text ${CMAKE_BINARY_DIR}/manual/${name}.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/manual
      COMMAND ${QUENDRIL_GROFF} -man -Tutf8 -P-cbou ${CMAKE_SOURCE_DIR}/${page} > ${text}
      DEPENDS ${page} VERBATIM)
    list(APPEND texts ${text})
  endforeach()
  add_custom_target(manual_text ALL DEPENDS ${texts})
  install(FILES ${texts} DESTINATION manual)
  install(FILES ${QUENDRIL_DOCS} DESTINATION docs)
  set(CPACK_GENERATOR ZIP)
else()
  install(TARGETS quendril quendril-check quendril-preview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "set(QUENDRIL_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(QUENDRIL_CASE_INSENSITIVE_INSTALL ${QUENDRIL_CASE_INSENSITIVE_INSTALL})")
  install(SCRIPT cmake/install_links.cmake)
  install(FILES ${QUENDRIL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${QUENDRIL_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_PACKAGE_NAME quendril)
set(CPACK_PACKAGE_VENDOR quendril)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PEM polygon files to PAS Programmed-Fill files, with a checker and a preview")
set(CPACK_PACKAGE_FILE_NAME "quendril-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)
include(CPack)
