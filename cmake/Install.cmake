# Installing: the game folder under lib/dorokan, a desktop entry, the icons and a launcher; the .deb.

# The game reads its story from beside its program, so program, tools and story stay together.
set(dorokan_install_folder lib/dorokan)
install(TARGETS dorokan dorokan-replay dorokan-check RUNTIME DESTINATION ${dorokan_install_folder})
# Only what the game reads: a half-converted ".part" script left by a failed build stays behind.
install(DIRECTORY ${DOROKAN_GAME_DIR}/txt DESTINATION ${dorokan_install_folder} FILES_MATCHING PATTERN "*.dat")
install(DIRECTORY ${DOROKAN_GAME_DIR}/img DESTINATION ${dorokan_install_folder} FILES_MATCHING PATTERN "*.jpg")
install(FILES ${DOROKAN_GAME_DIR}/bgm.wav DESTINATION ${dorokan_install_folder})

# The launcher on the PATH is a relative link, so it works under any prefix. The game finds its
# folder through the link, from the program's real path.
set(dorokan_launcher ${CMAKE_CURRENT_BINARY_DIR}/launcher/dorokan)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/launcher)
file(CREATE_LINK ../${dorokan_install_folder}/dorokan ${dorokan_launcher} SYMBOLIC)
install(FILES ${dorokan_launcher} DESTINATION bin)

set(dorokan_desktop_entry ${CMAKE_CURRENT_BINARY_DIR}/dorokan.desktop)
file(CONFIGURE OUTPUT ${dorokan_desktop_entry} CONTENT "[Desktop Entry]
Type=Application
Name=Dorokan
Comment=Dig your way out of a prison cell while the guard makes his rounds
Exec=dorokan
Icon=dorokan
Terminal=false
Categories=Game;AdventureGame;
")
install(FILES ${dorokan_desktop_entry} DESTINATION share/applications)

foreach(size 32 64 128 256)
  install(FILES ${DOROKAN_GAME_DIR}/icons/dorokan-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME dorokan.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dorokan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Dorokan developers <dorokan@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Japanese story game: dig out of a prison cell")
set(CPACK_PACKAGE_DESCRIPTION "A prisoner digs his way out of a cell with a spoon while a guard
makes his rounds; the story is read a page at a time between rounds of a small
gauge game. Comes with dorokan-check, which checks a story folder of one's own
before it is played, and dorokan-replay, which plays a story headlessly from a
list of events.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The libraries come from dpkg-shlibdeps; the story's text needs a Japanese font besides.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic | fonts-noto-cjk")
include(CPack)
