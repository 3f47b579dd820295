# The test kit: what the tests, the benchmarks and the fuzz targets share, in one small library.
add_library(dorokan_testkit STATIC
  ${CMAKE_CURRENT_LIST_DIR}/cp932.cpp
  ${CMAKE_CURRENT_LIST_DIR}/game_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wave.cpp)
target_link_libraries(dorokan_testkit PUBLIC dorokan_story dorokan_wave Qt6::Core)
target_include_directories(dorokan_testkit PUBLIC ${CMAKE_SOURCE_DIR})

# Finding the game's window on an X display, for the real-window test and the start-up probe.
find_package(X11)
if(X11_FOUND)
  add_library(dorokan_testkit_x11 STATIC ${CMAKE_CURRENT_LIST_DIR}/x11_window.cpp)
  target_link_libraries(dorokan_testkit_x11 PUBLIC dorokan_options dorokan_x11 X11::X11)
  target_include_directories(dorokan_testkit_x11 PUBLIC ${CMAKE_SOURCE_DIR})
endif()
