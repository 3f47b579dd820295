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
foreach(tool dorokan-check dorokan-replay)
  file(CREATE_LINK ../${dorokan_install_folder}/${tool} ${CMAKE_CURRENT_BINARY_DIR}/launcher/${tool} SYMBOLIC)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/launcher/${tool} DESTINATION bin)
endforeach()
# It goes into bin/, except in the .deb: Debian keeps games in /usr/games (cmake/Package.cmake
# says so while CPack installs). The tools are commands like any other, in bin/ everywhere; each
# finds the game folder through its link as the game does, so without a folder the checker still
# reads the bundled story.
install(CODE "set(dorokan_launcher [[${dorokan_launcher}]])
  set(dorokan_entry [[${CMAKE_CURRENT_BINARY_DIR}/dorokan.desktop]])")
install(CODE [[
  set(dorokan_launcher_folder bin)
  if(DEFINED ENV{DOROKAN_LAUNCHER_FOLDER})
    set(dorokan_launcher_folder "$ENV{DOROKAN_LAUNCHER_FOLDER}")
  endif()
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${dorokan_launcher_folder}" TYPE FILE FILES "${dorokan_launcher}")
]])

# The menu starts the launcher by its absolute path, known only at install time: a prefix such as
# ~/.local is often not on the PATH the desktop hands to what it starts. CPack installs under its
# packaging prefix (with DESTDIR), so a .deb's entry names /usr/games/dorokan.
install(CODE [[
  cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE dorokan_prefix)
  set(dorokan_try_exec "${dorokan_prefix}/${dorokan_launcher_folder}/dorokan")
  # Exec quotes a path that holds a character its syntax reserves, with a backslash before the four
  # that stay special inside quotes, and doubles "%". A desktop entry's string then writes each
  # backslash twice.
  set(dorokan_exec "${dorokan_try_exec}")
  if(dorokan_exec MATCHES "[] \t\n\"'\\><~|&;$*?#()`[]")
    foreach(special "\\" "\"" "`" "$")
      string(REPLACE "${special}" "\\${special}" dorokan_exec "${dorokan_exec}")
    endforeach()
    set(dorokan_exec "\"${dorokan_exec}\"")
  endif()
  string(REPLACE "%" "%%" dorokan_exec "${dorokan_exec}")
  string(REPLACE "\\" "\\\\" dorokan_exec "${dorokan_exec}")
  string(REPLACE "\\" "\\\\" dorokan_try_exec "${dorokan_try_exec}")
  file(WRITE "${dorokan_entry}" "[Desktop Entry]
Type=Application
Name=Dorokan
Name[ja]=ドロカン
GenericName=Story game
GenericName[ja]=ノベルゲーム
Comment=Dig your way out of a prison cell while the guard makes his rounds
Comment[ja]=看守の見回りの合間に独房から穴を掘って抜け出す
Keywords=story;novel;prison;escape;
Keywords[ja]=ノベル;脱獄;牢屋;
TryExec=${dorokan_try_exec}
Exec=${dorokan_exec}
Icon=dorokan
Terminal=false
Categories=Game;AdventureGame;
")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${dorokan_entry}")
]])

foreach(size 32 64 128 256)
  install(FILES ${DOROKAN_GAME_DIR}/icons/dorokan-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME dorokan.png)
endforeach()

# The copyright, and the changelog that a Debian package of its own making carries.
set(DOROKAN_MAINTAINER "" CACHE STRING
    "The .deb's maintainer, \"Name <address>\"; empty: DEBFULLNAME <DEBEMAIL> when both are set, else the developers")
set(dorokan_maintainer "${DOROKAN_MAINTAINER}")
if(dorokan_maintainer STREQUAL "")
  if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(dorokan_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(dorokan_maintainer "Dorokan developers <dorokan@dorokan.invalid>")
  endif()
endif()
set(dorokan_doc_folder share/doc/dorokan)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
# gzip -n leaves the name and time out of the header, so the same changelog always gives the same
# bytes.
find_program(DOROKAN_GZIP gzip REQUIRED)
execute_process(COMMAND ${DOROKAN_GZIP} -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
                OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${dorokan_doc_folder})

# The tools are on the PATH in /usr/bin although the package is a game: lintian is told why.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/lintian-overrides DESTINATION share/lintian/overrides
        RENAME dorokan)

# The authors' documentation, and the story to start from beside the page that describes it.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/scripts.md ${CMAKE_CURRENT_SOURCE_DIR}/docs/checker.md
              ${CMAKE_CURRENT_SOURCE_DIR}/docs/replay.md DESTINATION ${dorokan_doc_folder})
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/docs/example-story DESTINATION ${dorokan_doc_folder})

# The manual pages, each made from its markdown page by go-md2man and compressed as Debian wants.
find_program(DOROKAN_MD2MAN go-md2man REQUIRED)
set(dorokan_manual_pages "")
foreach(page dorokan.6 dorokan-check.1 dorokan-replay.1)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page}.md)
  set(manual ${CMAKE_CURRENT_BINARY_DIR}/man/${page})
  add_custom_command(
    OUTPUT ${manual}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${DOROKAN_MD2MAN} -in ${source} -out ${manual}
    COMMAND ${DOROKAN_GZIP} -9 -n -f ${manual}
    DEPENDS ${source}
    COMMENT "Making the manual page ${page}"
    VERBATIM)
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${manual}.gz DESTINATION share/man/man${section})
  list(APPEND dorokan_manual_pages ${manual}.gz)
endforeach()
add_custom_target(dorokan_manual_pages ALL DEPENDS ${dorokan_manual_pages})

# What software centres show: the AppStream metainfo, with the screenshots where the project
# publishes them.
set(DOROKAN_HOMEPAGE "https://dorokan.invalid" CACHE STRING
    "The project's home page; the AppStream screenshots are its images/story.png and images/minigame.png")
set(dorokan_appstream_id invalid.dorokan.Dorokan)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/dorokan.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/${dorokan_appstream_id}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${dorokan_appstream_id}.metainfo.xml DESTINATION share/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/Package.cmake)
set(CPACK_PACKAGE_NAME dorokan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${dorokan_maintainer}")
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
# The linked libraries come from dpkg-shlibdeps; the story's text needs a Japanese font besides.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL is loaded at run time rather than linked, so dpkg-shlibdeps cannot see it: it is named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.10), fonts-ipafont-gothic | fonts-noto-cjk")
include(CPack)
