# The anchor of bench/startup.sh: a bare Qt window.
if(NOT TARGET Qt6::Widgets)
  return()
endif()
add_executable(bare_window_bench ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
target_link_libraries(bare_window_bench PRIVATE Qt6::Widgets)
earmark_warnings(bare_window_bench)
