# The layers' includes: a file of one layer includes the headers of its own layer and of the layers
# below it, and Qt's modules only as far as its layer may link them. From the ground up:
#   core < story, picture, game, music < the toolkit < app < tools
# The four rule libraries stand side by side and take nothing from each other. The toolkit is the
# part of app/ named in TOOLKIT_FILES; it alone, with what stands above it, may use Qt Widgets,
# and core uses Qt Core only.
#
#   cmake -DROOT=<source folder> -DQT_WIDGETS_DIR=<QtWidgets include folder>
#         -DQT_GUI_DIR=<QtGui include folder> -P check_layers.cmake
#
# Fails listing every include that breaks the rule, file and line.
cmake_minimum_required(VERSION 3.25)
foreach(var ROOT QT_WIDGETS_DIR QT_GUI_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_layers.cmake needs -D${var}=...")
  endif()
endforeach()

# The files of app/ that make the toolkit: the controls on Qt Widgets, the real services, the
# start-up checks, the X11 window and its property reader, the Wayland window's tiling, and the
# layout's window-free computations they measure against.
set(TOOLKIT_FILES layout.h qt_services.cpp qt_services.h startup_guard.cpp startup_guard.h toolkit.cpp
                  toolkit.h wayland_window.cpp wayland_window.h x11_property.cpp x11_property.h x11_window.cpp
                  x11_window.h window_negotiation.cpp window_negotiation.h)

# What each layer may include of the project's own folders.
set(allowed_core core)
set(allowed_story core story)
set(allowed_picture core picture)
set(allowed_game core game)
set(allowed_music core music)
set(allowed_toolkit core toolkit)
set(allowed_app core story picture game music toolkit app)
set(allowed_tools core story picture game music toolkit app tools)
set(project_folders core story picture game music app tools tests bench fuzz assets)

# Qt's modules that a layer may not include.
file(GLOB widgets_headers RELATIVE ${QT_WIDGETS_DIR} ${QT_WIDGETS_DIR}/*)
file(GLOB gui_headers RELATIVE ${QT_GUI_DIR} ${QT_GUI_DIR}/*)
if(NOT widgets_headers OR NOT gui_headers)
  message(FATAL_ERROR "No Qt headers in ${QT_WIDGETS_DIR} or ${QT_GUI_DIR}")
endif()
set(forbidden_modules_core QtGui QtWidgets)
foreach(layer story picture game music)
  set(forbidden_modules_${layer} QtWidgets)
endforeach()

# The layer of a file, given its path under the root; empty for what stands above the layers.
function(layer_of path out)
  string(REGEX MATCH "^[^/]+" top "${path}")
  get_filename_component(name "${path}" NAME)
  if(top STREQUAL "app")
    if(name IN_LIST TOOLKIT_FILES)
      set(top toolkit)
    endif()
  elseif(NOT top MATCHES "^(core|story|picture|game|music|tools)$")
    set(top "")
  endif()
  set(${out} "${top}" PARENT_SCOPE)
endfunction()

set(faults "")
file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/core/* ${ROOT}/story/* ${ROOT}/picture/* ${ROOT}/game/*
     ${ROOT}/music/* ${ROOT}/app/* ${ROOT}/tools/*)
list(FILTER files INCLUDE REGEX "\\.(cpp|h)$")
list(SORT files)
foreach(file IN LISTS files)
  layer_of("${file}" layer)
  # One list item a line: what CMake's lists would split on or group by is taken out first.
  file(READ ${ROOT}/${file} content)
  string(REGEX REPLACE "[][;\\]" "_" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(quote "${CMAKE_MATCH_1}")
    set(included "${CMAKE_MATCH_2}")
    string(REGEX MATCH "^[^/]+" top "${included}")
    # A path that climbs ("../story/reader.h") or starts from the file's own folder is found beside
    # the file, whatever the include folders allow, and names no layer the rules can read.
    if(quote STREQUAL "\"" AND included MATCHES "(^|/)\\.\\.?(/|$)")
      list(APPEND faults "${file}:${number}: ${included} is included by a relative path: name it from the source root")
      continue()
    endif()
    # A neighbour named without its folder would be found beside the file, whatever its layer
    # (app/ holds both the toolkit and the app).
    if(quote STREQUAL "\"" AND included STREQUAL top)
      list(APPEND faults "${file}:${number}: ${included} is included without its folder")
      continue()
    endif()
    if(quote STREQUAL "\"" AND top IN_LIST project_folders)
      layer_of("${included}" target)
      if(NOT target OR NOT target IN_LIST allowed_${layer})
        if(NOT target)
          set(target ${top})
        endif()
        list(APPEND faults "${file}:${number}: the ${layer} layer includes ${included}, of the ${target} layer above or beside it")
      endif()
      continue()
    endif()
    # A Qt header: by its module's folder (<QtWidgets/QWidget>) or by its class's name (<QWidget>).
    set(module "")
    if(top MATCHES "^Qt[A-Za-z]+$" AND NOT included STREQUAL top)
      set(module ${top})
    elseif(included IN_LIST widgets_headers)
      set(module QtWidgets)
    elseif(included IN_LIST gui_headers)
      set(module QtGui)
    endif()
    if(module AND module IN_LIST forbidden_modules_${layer})
      list(APPEND faults "${file}:${number}: the ${layer} layer includes ${included}, of Qt's ${module}, which it may not use")
    endif()
  endforeach()
endforeach()

list(LENGTH files count)
if(faults)
  list(LENGTH faults broken)
  list(JOIN faults "\n" text)
  # Printed as they are, one a line, where an error's text would be wrapped.
  message(NOTICE "${text}")
  message(FATAL_ERROR "${broken} includes break the layers")
endif()
message(STATUS "The includes of ${count} files keep to their layers")
