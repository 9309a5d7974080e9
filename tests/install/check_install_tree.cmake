# Installs the build into a fresh prefix and checks what a desktop user would get:
# the exact file list, icons of their stated sizes, valid launcher and AppStream files,
# and binaries that start from there.
# -DBUILD_DIR -DPREFIX -DEXPECTED -DDESKTOP_FILE_VALIDATE -DAPPSTREAMCLI
set(failures "")
macro(fail message)
  string(APPEND failures "  ${message}\n")
endmacro()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${err}")
endif()

# Man pages may or may not be compressed, depending on whether gzip was found.
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
list(TRANSFORM installed REPLACE "^(share/man/.*)\\.gz$" "\\1")
list(SORT installed)
file(STRINGS ${EXPECTED} expected)
list(SORT expected)
if(NOT installed STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${installed})
  set(extra ${installed})
  list(REMOVE_ITEM extra ${expected})
  fail("installed files differ: missing [${missing}], unexpected [${extra}]")
endif()

# A PNG's width and height are the two big-endian words at byte 16 of its IHDR.
foreach(size 16 32 48 64 128 256)
  set(icon ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/pelloran.png)
  if(EXISTS ${icon})
    file(READ ${icon} header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 16 dimensions)
    string(SUBSTRING "${dimensions}" 0 8 width_hex)
    string(SUBSTRING "${dimensions}" 8 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    if(NOT header MATCHES "^89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size)
      fail("${size}x${size} icon is not a ${size}x${size} PNG (read ${width}x${height})")
    endif()
  endif()
endforeach()

foreach(tool DESKTOP_FILE_VALIDATE APPSTREAMCLI)
  if(NOT ${tool})
    fail("${tool} not found: install desktop-file-utils and appstream")
  endif()
endforeach()
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${PREFIX}/share/applications/pelloran.desktop
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    fail("desktop-file-validate (${rc}): ${out}")
  endif()
endif()
if(APPSTREAMCLI)
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --no-color
      ${PREFIX}/share/metainfo/pelloran.metainfo.xml
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    fail("appstreamcli validate (${rc}): ${out}")
  endif()
endif()

# The metainfo must name the launcher that is installed beside it.
file(READ ${PREFIX}/share/metainfo/pelloran.metainfo.xml metainfo)
if(NOT metainfo MATCHES "<launchable type=\"desktop-id\">pelloran.desktop</launchable>")
  fail("metainfo does not launch pelloran.desktop")
endif()

execute_process(COMMAND ${PREFIX}/bin/pelloran-cli --help
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^Usage: pelloran-cli")
  fail("installed pelloran-cli --help gave ${rc}: ${out}${err}")
endif()

# The editor runs until its window is closed, so still running after 2 s is a pass.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${PREFIX}/bin/pelloran TIMEOUT 2
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc MATCHES "timeout")
  fail("installed pelloran ended early (${rc}): ${out}${err}")
endif()

if(failures)
  message(FATAL_ERROR "install tree in ${PREFIX}:\n${failures}")
endif()
file(REMOVE_RECURSE ${PREFIX})
