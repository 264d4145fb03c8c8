# What an installation of n52fd holds, and the Debian package made of it:
#   bin/                              n52fd, n52fd-image
#   sbin/                             n52fd-floppy-rawcmd, the floppy driver with raw commands
#   share/man/man1/                   n52fd.1.gz, n52fd-image.1.gz
#   share/n52fd/                      the demo disk, n52demo.d88
#   share/bash-completion/completions n52fd, n52fd-image
#   share/doc/n52fd/                  README.md
# Everything goes into the one component "n52fd"; the package takes that
# component only, so nothing else the build might install slips into it.

include(GNUInstallDirs)

set(N52FD_PACKAGE_MAINTAINER "n52fd maintainers <maintainers@n52fd.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(n52fdComponent n52fd)
set(n52fdCompletionDir ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

install(TARGETS n52fd n52fd-image RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${n52fdComponent})

# Manual pages go out compressed, as Debian keeps them; -n leaves the name
# and the time out of the gzip header, so the same page makes the same file.
find_program(N52FD_GZIP gzip REQUIRED)
set(installedPages)
foreach(page n52fd.1 n52fd-image.1)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/man/${page})
  set(packed ${copy}.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/man/${page} ${copy}
    COMMAND ${N52FD_GZIP} -9 -n -f ${copy}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/${page}
    COMMENT "Compressing the manual page ${page}"
    VERBATIM)
  list(APPEND installedPages ${packed})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${installedPages})
install(FILES ${installedPages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${n52fdComponent})

install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/scripts/n52fd-floppy-rawcmd.sh DESTINATION ${CMAKE_INSTALL_SBINDIR}
        RENAME n52fd-floppy-rawcmd COMPONENT ${n52fdComponent})
install(FILES ${N52FD_DEMO_DISK} DESTINATION ${CMAKE_INSTALL_DATADIR}/n52fd COMPONENT ${n52fdComponent})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/completion/n52fd ${CMAKE_CURRENT_SOURCE_DIR}/completion/n52fd-image
        DESTINATION ${n52fdCompletionDir} COMPONENT ${n52fdComponent})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT ${n52fdComponent})

# The Debian package: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME n52fd)
set(CPACK_PACKAGE_VENDOR "n52fd")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${N52FD_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and editor for NEC N5200 floppy disk images")
set(CPACK_PACKAGE_DESCRIPTION
    "n52fd shows the floppy disks of the NEC N5200 office computer sector by
sector from disk images (D88, IMD or raw): a hex dump with the text in
EBCDIC, N52JIS, Shift-JIS or JIS, on a UTF-8 terminal or as the PC-98 byte
stream for scripts. It prints dumps, edits bytes in place, writes sectors
back with or without a deleted-data mark, and copies one sector onto
another, keeping the untouched image beside the edited one.

n52fd-image shows what an image holds, makes blank disks, converts between
the formats and compares or dumps images.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};n52fd;${n52fdComponent};/")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\\\.git/")

set(CPACK_DEBIAN_PACKAGE_NAME n52fd)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${N52FD_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime libraries come from the binaries themselves, through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, man-db")

include(CPack)
