# What `cmake --install` puts on a system: the two programs, and what tells the desktop about them:
# the desktop entry, the MIME type of GOB archives, the AppStream metainfo, the icons in the hicolor
# theme, the man pages, the demo archive and the licence.
include(GNUInstallDirs)

# The component id names the desktop entry too, so that software centres tie the two together.
set(PARCELSCOPE_APPSTREAM_ID org.parcelscope.Parcelscope)
# The metainfo lists the releases that NEWS tells of.
include(${CMAKE_SOURCE_DIR}/packaging/news_releases.cmake)
parcelscope_news_releases(${CMAKE_SOURCE_DIR}/NEWS PARCELSCOPE_NEWS_RELEASES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/NEWS)

set(desktop_source ${CMAKE_SOURCE_DIR}/resources/desktop)
set(desktop_build ${CMAKE_BINARY_DIR}/desktop)
# The version in the metainfo and the man pages is the project's, the one the version block holds.
configure_file(${desktop_source}/parcelscope.metainfo.xml.in
  ${desktop_build}/${PARCELSCOPE_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${desktop_source}/parcelscope.1.in ${desktop_build}/parcelscope.1 @ONLY)
configure_file(${desktop_source}/parcelscope-script.1.in ${desktop_build}/parcelscope-script.1 @ONLY)

install(TARGETS parcelscope-script RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${desktop_build}/parcelscope-script.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The documentation folder is named after the package, as a distribution has it, not after the
# project's capitalised name; each of the two packages has its own.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/parcelscope)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/parcelscope-cli COMPONENT cli)

if(PARCELSCOPE_QT)
  install(TARGETS parcelscope RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${desktop_build}/parcelscope.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${desktop_source}/${PARCELSCOPE_APPSTREAM_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${desktop_build}/${PARCELSCOPE_APPSTREAM_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The package's name is the program's, as shared-mime-info asks.
  install(FILES ${desktop_source}/parcelscope-mime.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME parcelscope.xml)
  # A GOB file shows the program's parcel, under the name its MIME type gives the icon.
  set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  foreach(size ${PARCELSCOPE_ICON_SIZES})
    install(FILES ${PARCELSCOPE_ICON_DIR}/${size}/parcelscope.png DESTINATION ${hicolor}/${size}x${size}/apps)
    install(FILES ${PARCELSCOPE_ICON_DIR}/${size}/parcelscope.png
      DESTINATION ${hicolor}/${size}x${size}/mimetypes RENAME application-x-gob.png)
  endforeach()
  install(FILES ${PARCELSCOPE_ICON_SVG} DESTINATION ${hicolor}/scalable/apps)
  install(FILES ${PARCELSCOPE_ICON_SVG} DESTINATION ${hicolor}/scalable/mimetypes
    RENAME application-x-gob.svg)
  install(FILES ${PARCELSCOPE_DEMO_ARCHIVE} DESTINATION ${CMAKE_INSTALL_DATADIR}/parcelscope)

  if(PARCELSCOPE_TESTS)
    # Validates the desktop files and installs into a scratch prefix to see the desktop take them.
    add_test(NAME desktop_install_check
      COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/check_install.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
        ${PARCELSCOPE_APPSTREAM_ID} ${PROJECT_VERSION})
    set_tests_properties(desktop_install_check PROPERTIES TIMEOUT 300)
  endif()
endif()
