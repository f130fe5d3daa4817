# Installation layout and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

set(PAIRWICK_APP_ID org.pairwick.Pairwick)

foreach(target pairwick pairwick-cli)
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES packaging/${PAIRWICK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/${PAIRWICK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons in the hicolor theme sizes; 128x128@2x is the 256 px render.
set(icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(pair "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET pair 0 file)
  list(GET pair 1 size)
  if(EXISTS ${PROJECT_SOURCE_DIR}/icons/${file})
    install(FILES icons/${file} DESTINATION ${icon_dir}/${size}/apps RENAME ${PAIRWICK_APP_ID}.png)
  endif()
endforeach()
if(EXISTS ${PROJECT_SOURCE_DIR}/icons/icon.svg)
  install(FILES icons/icon.svg DESTINATION ${icon_dir}/scalable/apps RENAME ${PAIRWICK_APP_ID}.svg)
endif()

# Bash completion, where bash-completion looks for a command's file on demand.
install(FILES packaging/pairwick-cli.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME pairwick-cli)

# Man pages, compressed as Debian expects.
foreach(page pairwick.1 pairwick-cli.1)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/${page} > ${gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${page} VERBATIM)
  list(APPEND man_pages ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# What Debian asks of every package: the licence and the changelog (native, so changelog.gz).
set(changelog_gz ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog_gz})
install(FILES packaging/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME pairwick)
set(CPACK_PACKAGE_VENDOR "The Pairwick contributors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "duplicate file finder for the desktop and the command line")
set(CPACK_PACKAGE_DESCRIPTION "Pairwick finds files with the same content under the folders you
choose: it compares sizes first, then whole-file MD5 digests, hashing many
files at once. It lists the duplicate groups with the space each frees, and
deletes the extra copies, moves them to the trash, or replaces them by hard
links or clones, checking each one byte for byte against the copy that stays.
.
The package holds the desktop application (GTK and WebKitGTK) and
pairwick-cli, the same engine for terminals and scripts, with JSON and CSV
output.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Pairwick contributors <maintainers@pairwick.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://pairwick.org)
set(CPACK_STRIP_FILES ON)
include(CPack)
