# The Debian package (scripts/package runs `cpack -G DEB`): both programs, the
# desktop entry, the icons, the udev rule, the AppStream metadata, the manual
# pages, the bash completion of vantrel and the Debian documents. Dependencies
# come from dpkg-shlibdeps.
include(GNUInstallDirs)

set(VANTREL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vantrel-tool)
set(packaging ${CMAKE_SOURCE_DIR}/packaging)
set(compressed ${CMAKE_BINARY_DIR}/packaging)

# Manual pages and the changelog go in compressed, reproducibly (no name, no time).
set(compressed_files)
foreach(source vantrel.1 Vantrel_Tool.1 changelog)
  set(target ${compressed}/${source}.gz)
  if(source STREQUAL "changelog")
    set(target ${compressed}/changelog.gz)
  endif()
  add_custom_command(OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed}
    COMMAND gzip -9n -c ${packaging}/${source} > ${target}
    DEPENDS ${packaging}/${source}
    VERBATIM)
  list(APPEND compressed_files ${target})
endforeach()
add_custom_target(vantrel_packaging_files ALL DEPENDS ${compressed_files})

install(FILES ${compressed}/vantrel.1.gz ${compressed}/Vantrel_Tool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/vantrel.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME vantrel)
install(FILES ${packaging}/org.vantrel.vantreltool.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging}/copyright ${compressed}/changelog.gz DESTINATION ${VANTREL_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel-tool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vantrel_Tool developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Wayland platform plugin: on a Wayland desktop without XWayland the
# window program needs it to open at all.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(VANTREL_PACKAGE_MAINTAINER "Vantrel_Tool maintainers <vantrel-tool@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "service utility for a USB printer
Vantrel_Tool reads a USB printer's model, serial number, IP address and
gateway, its system, network, supplies and error log reports and its
parameter block. It sends new settings to the printer, saves backups of the
reports and the parameter block, and writes a backup's block back.
.
The package holds the window program Vantrel_Tool and the command-line
program vantrel, which does the same without a display and can choose one of
several printers.")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/PackageUdevRule.cmake)
include(CPack)

# The package built from this tree, checked as scripts/package checks it.
# Sanitizer builds are no packages.
if(NOT VANTREL_SANITIZE)
  add_test(NAME package COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-package --build-dir ${CMAKE_BINARY_DIR})
  set_tests_properties(package PROPERTIES LABELS package TIMEOUT 300 RUN_SERIAL TRUE)
endif()
