# Read by CPack while it makes a package: Debian keeps a game's launcher in /usr/games.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(ENV{DOROKAN_LAUNCHER_FOLDER} games)
endif()
