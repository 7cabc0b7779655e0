# Installing and packaging: the programs, their man pages, the documents
# and examples; `cpack -G DEB` makes a Debian package of the same. The tests
# are never installed; ripcaller goes where a package keeps the programs
# that are not for PATH, for a sysop's test call.
include(GNUInstallDirs)

install(TARGETS qu_vyse RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool qu_shell qu_send)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET ripcaller)
  install(TARGETS ripcaller RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quorant-vyse)
endif()

# Man pages and the changelog go in compressed, as Debian's policy wants
# them (-n: no name or time inside, so the same sources give the same bytes).
find_program(VYSE_GZIP gzip REQUIRED)
set(vyse_compressed)
function(vyse_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/doc
    COMMAND ${VYSE_GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  set(vyse_compressed ${vyse_compressed} ${output} PARENT_SCOPE)
endfunction()

set(vyse_man_pages qu_vyse.8 qu_send.1 qu_shell.1)
if(TARGET ripcaller)
  list(APPEND vyse_man_pages ripcaller.1)
endif()
foreach(page ${vyse_man_pages})
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  vyse_gzip(${CMAKE_SOURCE_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

set(vyse_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorant-vyse)
# The project packages itself (a native package, its version the door's),
# so its changelog is the package's one changelog, changelog.gz.
vyse_gzip(${CMAKE_SOURCE_DIR}/cmake/debian/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_target(compressed_docs ALL DEPENDS ${vyse_compressed})
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${vyse_doc_dir})
# The licence, once, in the form Debian reads (LICENSE holds the same text).
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${vyse_doc_dir})
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${vyse_doc_dir})
# Where the README links them, beside it, and the pictures it shows.
install(FILES ${CMAKE_SOURCE_DIR}/docs/guide.md ${CMAKE_SOURCE_DIR}/docs/bbs-software.md
              ${CMAKE_SOURCE_DIR}/docs/windows.md ${CMAKE_SOURCE_DIR}/docs/performance.md
              ${CMAKE_SOURCE_DIR}/docs/host-posix.md ${CMAKE_SOURCE_DIR}/docs/host-windows.md
        DESTINATION ${vyse_doc_dir}/docs)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/images DESTINATION ${vyse_doc_dir}/docs OPTIONAL)
# Files for the sysop to copy, not to run where they are: none is executable.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${vyse_doc_dir}/examples
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(CPACK_PACKAGE_NAME quorant-vyse)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorant Vyse project")
set(CPACK_PACKAGE_CONTACT "Quorant Vyse project <maintainers@quorant-vyse.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door that keeps callers' RIPscrip icons up to date")
# Debian shows the description under the summary as it stands: lines
# within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Quorant Vyse is a BBS door. It checks that the caller's terminal speaks
RIPscrip, asks it about each of the sysop's icon files, and sends the
missing or changed ones with YMODEM batch, through lrzsz's sb or its own
sender, while the sysop watches a framed status screen.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The sender runs lrzsz's sb; the C and C++ libraries come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS lrzsz)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A release build keeps its symbols for the debugger; the package does not.
set(CPACK_STRIP_FILES ON)
include(CPack)
