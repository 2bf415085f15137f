# The usual layout under CMAKE_INSTALL_PREFIX: programs in bin, their data files in share/tallyweave
# (found there as ../share/tallyweave beside the executable), the desktop's menu entry, icons and
# AppStream record, manual pages, and the files a Debian package carries in share/doc.
include(GNUInstallDirs)

set(TW_APP_ID example.tallyweave.Tallyweave)
set(TW_DATA_DIR ${CMAKE_INSTALL_DATADIR}/tallyweave)
set(TW_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tallyweave)
set(desktop ${PROJECT_SOURCE_DIR}/resources/desktop)

install(TARGETS tallyweave-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/license.txt DESTINATION ${TW_DATA_DIR})

# Manual pages, compressed as Debian wants them (no name or time stamp in the gzip header).
set(man_pages tallyweave-cli.1)
if(TW_BUILD_GUI)
  list(APPEND man_pages tallyweave.1)
endif()
foreach(page ${man_pages})
  set(packed ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${PROJECT_SOURCE_DIR}/resources/man/${page} ${packed}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/man/${page} VERBATIM)
  list(APPEND packed_pages ${packed})
  install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(tw_man_pages ALL DEPENDS ${packed_pages})
# Completion for bash, loaded on first use by bash-completion from its completions folder.
install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/tallyweave-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# What a package's share/doc holds: the licence in Debian's copyright format, and the changes.
configure_file(${desktop}/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)
set(changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${desktop}/changelog ${changelog}
  DEPENDS ${desktop}/changelog VERBATIM)
add_custom_target(tw_changelog ALL DEPENDS ${changelog})
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${changelog} DESTINATION ${TW_DOC_DIR})

if(NOT TW_BUILD_GUI)
  return()
endif()

install(TARGETS tallyweave RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/Languages DESTINATION ${TW_DATA_DIR} PATTERN .keep EXCLUDE)
install(FILES ${desktop}/${TW_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${desktop}/${TW_APP_ID}.metainfo.xml.in ${PROJECT_BINARY_DIR}/${TW_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${TW_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon: the SVG as drawn, and PNGs at the theme's fixed sizes rendered from it when building.
set(icon_svg ${PROJECT_SOURCE_DIR}/resources/images/tallyweave.svg)
set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${icon_svg} DESTINATION ${icons}/scalable/apps RENAME ${TW_APP_ID}.svg)
add_executable(render_icon ${PROJECT_SOURCE_DIR}/src/shell/icon/render_icon.cpp)
target_link_libraries(render_icon PRIVATE Qt6::Gui Qt6::Svg)
set_target_properties(render_icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
foreach(size 16 22 24 32 48 64 128 256 512)
  set(png ${PROJECT_BINARY_DIR}/icons/${size}/${TW_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}
    # A sanitizer build's leak check would fail the build over what Qt keeps until exit.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:render_icon> ${icon_svg} ${size} ${png}
    DEPENDS render_icon ${icon_svg} VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${icons}/${size}x${size}/apps)
endforeach()
add_custom_target(tw_icons ALL DEPENDS ${icon_pngs})
