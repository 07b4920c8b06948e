if(NOT TARGET earmark_app)
  return()
endif()
# A long device take (bench/device_record_m4a.sh runs it).
add_executable(device_record_bench ${CMAKE_CURRENT_LIST_DIR}/device_record.cpp)
target_link_libraries(device_record_bench PRIVATE earmark_app)
earmark_warnings(device_record_bench)
