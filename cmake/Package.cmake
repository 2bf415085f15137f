# A Debian package made by CPack from the install rules: `cpack -G DEB` in the build folder, or
# `sh scripts/package.sh`. Its dependencies come from the libraries the programs really link
# (dpkg-shlibdeps); what Qt loads as plug-ins at run time, and the certificates https needs, are named
# here.
set(CPACK_PACKAGE_NAME tallyweave)
set(CPACK_PACKAGE_VENDOR ${TW_COMPANY_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "combine CSV, XLS and XLSX files into one workbook")
set(CPACK_PACKAGE_DESCRIPTION
  "Tallyweave puts many spreadsheet files together: the sheets of every file
stacked one under another in a single sheet, or each kept as a sheet of its
own, optionally as plain values only, saved as XLSX, XLS or CSV. It comes as a
desktop program and as a command-line tool, tallyweave-cli, for scripts.")
set(CPACK_PACKAGE_CONTACT "${TW_COMPANY_NAME} <packages@${TW_SERVICE_HOST}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${TW_SERVICE_HOST}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
if(TW_BUILD_GUI)
  # The window needs an X11 or Wayland platform plug-in; the GTK theme gives it the desktop's own file
  # dialogs, the portal theme those of a sandbox; Qt's translations its standard buttons' texts.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "ca-certificates, qt6-wayland, qt6-gtk-platformtheme | qt6-xdgdesktopportal-platformtheme, qt6-translations-l10n")
endif()
include(CPack)
