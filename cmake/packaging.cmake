# Installing and packaging: the three programs, their man pages, the
# licence; `cpack -G DEB` makes a Debian package of the same. Tests and
# ripcaller are never installed.
include(GNUInstallDirs)

install(TARGETS qu_vyse RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool qu_shell qu_send)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Man pages go in compressed, as Debian's policy wants them; man reads
# them so everywhere.
find_program(VYSE_GZIP gzip REQUIRED)
set(vyse_man_pages qu_vyse.8 qu_send.1 qu_shell.1)
set(vyse_man_outputs)
foreach(page ${vyse_man_pages})
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${VYSE_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/man/${page} > ${compressed}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
    VERBATIM)
  list(APPEND vyse_man_outputs ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${vyse_man_outputs})

set(vyse_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorant-vyse)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${vyse_doc_dir})
# Where the README links them, beside it.
install(FILES ${CMAKE_SOURCE_DIR}/docs/guide.md ${CMAKE_SOURCE_DIR}/docs/bbs-software.md
              ${CMAKE_SOURCE_DIR}/docs/windows.md ${CMAKE_SOURCE_DIR}/docs/performance.md
              ${CMAKE_SOURCE_DIR}/docs/host-posix.md ${CMAKE_SOURCE_DIR}/docs/host-windows.md
        DESTINATION ${vyse_doc_dir}/docs)
# Debian looks for the licence under this name.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${vyse_doc_dir} RENAME copyright)

set(CPACK_PACKAGE_NAME quorant-vyse)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorant Vyse project")
set(CPACK_PACKAGE_CONTACT "Quorant Vyse project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door that keeps callers' RIPscrip icons up to date")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorant Vyse is a BBS door: it checks that the caller's terminal speaks \
RIPscrip, asks it about each of the sysop's icon files and sends the missing \
or changed ones with YMODEM batch through lrzsz's sb.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The sender runs lrzsz's sb; the C and C++ libraries come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS lrzsz)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
