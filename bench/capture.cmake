# Capture data path: queues, unification, mixing and the shared region, with
# the encoders' readers in other processes.
if(NOT TARGET earmark_capture OR NOT benchmark_FOUND)
  return()
endif()
add_executable(capture_pipeline_bench ${CMAKE_CURRENT_LIST_DIR}/capture_pipeline.cpp)
target_include_directories(capture_pipeline_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/region)
target_link_libraries(capture_pipeline_bench PRIVATE earmark_capture benchmark::benchmark)
earmark_warnings(capture_pipeline_bench)
add_executable(capture_stages_bench ${CMAKE_CURRENT_LIST_DIR}/capture_stages.cpp)
target_include_directories(capture_stages_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/region)
target_link_libraries(capture_stages_bench PRIVATE earmark_capture benchmark::benchmark benchmark::benchmark_main)
earmark_warnings(capture_stages_bench)
