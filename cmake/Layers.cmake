# Each layer's library sees the headers of its own layer and, through the libraries it links, those
# of the layers below it, and no others: an include that reaches up does not compile. A layer's
# headers are linked into a tree of the library's own in the build folder, under their layer's
# name, so that "core/clock.h" reads the same from everywhere. What sits above every layer (the
# tools, the tests, the benchmarks, the asset generator) sees the whole source tree.
#
#   dorokan_layer_folder(target folder): the whole folder is the target's
#   dorokan_layer_headers(target folder header...): only these headers of the folder are
function(dorokan_layer_folder target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

function(dorokan_layer_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header IN LISTS ARGN)
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# Below the toolkit, Qt Widgets' headers do not compile: Qt's own include folder, which every Qt
# library brings, would otherwise find <QtWidgets/QWidget> for a library that never links Widgets.
# Each of its headers is stood in for by one that stops the build, in a folder searched before
# Qt's, for the library's own files only.
function(dorokan_no_widgets target)
  set(root ${CMAKE_BINARY_DIR}/layers/no-widgets)
  if(NOT EXISTS ${root}/QtWidgets)
    get_target_property(dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
    list(FILTER dirs INCLUDE REGEX "/QtWidgets$")
    file(GLOB headers RELATIVE ${dirs} ${dirs}/*)
    foreach(header IN LISTS headers)
      file(WRITE ${root}/QtWidgets/${header}
           "#error \"Qt Widgets are the toolkit's and above, never a layer below it\"\n")
    endforeach()
  endif()
  target_include_directories(${target} PRIVATE ${root})
endfunction()
