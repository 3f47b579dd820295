# The one writer of wave files, byte by byte: the test kit's, and the asset generator's for the
# bundled story's music, so it is there in every build.
add_library(dorokan_wave STATIC ${CMAKE_CURRENT_LIST_DIR}/wave.cpp)
target_link_libraries(dorokan_wave PUBLIC dorokan_options Qt6::Core)
target_include_directories(dorokan_wave PUBLIC ${CMAKE_SOURCE_DIR})
