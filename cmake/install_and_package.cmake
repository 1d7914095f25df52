# What `cmake --install` puts where, and the packages cpack makes of it: a .tar.gz
# for Linux (bin/, share/man/man1/, share/doc/quendril/), a .zip for Windows (the
# three programs and README.txt at the top, the manual pages as text in manual/, the
# docs in docs/).
#   cpack --config BUILD/CPackConfig.cmake -B BUILD/packages    (or .ci/packages)
include(GNUInstallDirs)
set(QUENDRIL_DOCS
  README.md
  docs/design.md
  docs/pas-format.md
  docs/pem-format.md
  docs/example-preview.svg
  docs/web-page.png
  examples/example.pem
  examples/example.pas
)
# The docs as installed, in one folder: the Markdown ones with their links made to
# work there (cmake/installed_doc.cmake), the others as they are.
set(QUENDRIL_INSTALLED_DOCS)
foreach(doc ${QUENDRIL_DOCS})
  if(doc MATCHES "[.]md$")
    get_filename_component(leaf ${doc} NAME)
    set(installed ${CMAKE_BINARY_DIR}/installed-docs/${leaf})
    add_custom_command(OUTPUT ${installed}
      COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DNAME=${doc} "-DINSTALLED=${QUENDRIL_DOCS}"
              -DOUTPUT=${installed} -P ${CMAKE_SOURCE_DIR}/cmake/installed_doc.cmake
      DEPENDS ${doc} cmake/installed_doc.cmake VERBATIM)
    list(APPEND QUENDRIL_INSTALLED_DOCS ${installed})
  else()
    list(APPEND QUENDRIL_INSTALLED_DOCS ${CMAKE_SOURCE_DIR}/${doc})
  endif()
endforeach()
add_custom_target(installed_docs ALL DEPENDS ${QUENDRIL_INSTALLED_DOCS})
set(QUENDRIL_MAN_PAGES
  man/quendril.1
  man/quendril-check.1
  man/quendril-preview.1
)
if(WIN32)
  install(TARGETS quendril quendril-check quendril-preview RUNTIME DESTINATION .)
  # The manual pages as plain text, rendered here by groff (Windows has no man), and
  # the README.txt that starts with the commands in cmd's form: CR LF line ends, the
  # paths as the package holds them.
  find_program(QUENDRIL_GROFF groff REQUIRED)
  set(texts)
  foreach(page ${QUENDRIL_MAN_PAGES})
    get_filename_component(name ${page} NAME_WE)
    set(text ${CMAKE_BINARY_DIR}/manual/${name}.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/manual
      COMMAND ${CMAKE_COMMAND} -DGROFF=${QUENDRIL_GROFF} -DINPUT=${CMAKE_SOURCE_DIR}/${page} -DOUTPUT=${text}
              -P ${CMAKE_SOURCE_DIR}/cmake/windows_text.cmake
      DEPENDS ${page} cmake/windows_text.cmake VERBATIM)
    list(APPEND texts ${text})
  endforeach()
  set(readme ${CMAKE_BINARY_DIR}/package/README.txt)
  add_custom_command(OUTPUT ${readme}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/cmake/README-windows.txt -DOUTPUT=${readme}
            -P ${CMAKE_SOURCE_DIR}/cmake/windows_text.cmake
    DEPENDS cmake/README-windows.txt cmake/windows_text.cmake VERBATIM)
  add_custom_target(manual_text ALL DEPENDS ${texts} ${readme})
  install(FILES ${texts} DESTINATION manual)
  install(FILES ${readme} DESTINATION .)
  install(FILES ${QUENDRIL_INSTALLED_DOCS} DESTINATION docs)
  set(CPACK_GENERATOR ZIP)
else()
  install(TARGETS quendril quendril-check quendril-preview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "set(QUENDRIL_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(QUENDRIL_CASE_INSENSITIVE_INSTALL ${QUENDRIL_CASE_INSENSITIVE_INSTALL})")
  install(SCRIPT cmake/install_links.cmake)
  install(FILES ${QUENDRIL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${QUENDRIL_INSTALLED_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_PACKAGE_NAME quendril)
set(CPACK_PACKAGE_VENDOR quendril)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PEM polygon files to PAS Programmed-Fill files, with a checker and a preview")
set(CPACK_PACKAGE_FILE_NAME "quendril-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)
include(CPack)
