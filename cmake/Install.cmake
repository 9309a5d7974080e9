# Installing Pelloran as a Linux desktop application, and packaging it as a .deb with CPack.
include(GNUInstallDirs)

set(pelloran_packaging ${CMAKE_CURRENT_SOURCE_DIR}/packaging)

# Debian rejects group-writable directories, which a umask of 002 would otherwise give.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS pelloran pelloran-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${pelloran_packaging}/pelloran.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pelloran_packaging}/pelloran.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES ${pelloran_packaging}/icons/hicolor/scalable/apps/pelloran.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${pelloran_packaging}/icons/hicolor/${size}x${size}/apps/pelloran.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Man pages go in compressed when gzip is there (-n keeps the archive free of time stamps).
find_program(PELLORAN_GZIP gzip)
foreach(page pelloran.1 pelloran-cli.1)
  if(PELLORAN_GZIP)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E copy ${pelloran_packaging}/${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page}
        COMMAND ${PELLORAN_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/man/${page}
        DEPENDS ${pelloran_packaging}/${page}
        VERBATIM)
    list(APPEND pelloran_man_pages ${compressed})
  else()
    list(APPEND pelloran_man_pages ${pelloran_packaging}/${page})
  endif()
endforeach()
add_custom_target(pelloran_man_pages ALL DEPENDS ${pelloran_man_pages})
install(FILES ${pelloran_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Where bash-completion looks for completions on demand, relative to the prefix.
install(FILES ${pelloran_packaging}/pelloran-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pelloran-cli)

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pelloran RENAME copyright)

# The Debian package: `cpack -G DEB` in the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelloran)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Pelloran developers")
set(CPACK_PACKAGE_CONTACT "The Pelloran developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for the text metadata of PNG images")
set(CPACK_PACKAGE_DESCRIPTION
"Pelloran reads and edits the text entries (tEXt, zTXt and iTXt chunks) of one
PNG image at a time. Each entry is shown with its key and a preview of its
value; selecting one shows the whole value, pretty-printed when it is JSON,
such as the prompt and workflow that image generators store in their files.
Entries can be added, edited, deleted and copied, then written back into the
same file with the image data left untouched.

The package also holds pelloran-cli, which does the same from the shell.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Pelloran developers")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a CJK font Japanese, Chinese and Korean values show as boxes: WenQuanYi Micro Hei covers
# all three in 5 MB installed (Noto CJK, the alternative, takes 91 MB). The Wayland platform
# plugin lets the window run on a Wayland desktop without going through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
