# Reading a description (decode, convert, cut) against decoding the same file alone.
if(NOT TARGET earmark_mulsrc OR NOT TARGET earmark_transcoder OR NOT benchmark_FOUND)
  return()
endif()
add_executable(bench_mulsrc ${CMAKE_CURRENT_LIST_DIR}/mulsrc_read.cpp)
target_link_libraries(bench_mulsrc PRIVATE earmark_mulsrc earmark_transcoder benchmark::benchmark PkgConfig::FFMPEG)
earmark_warnings(bench_mulsrc)
