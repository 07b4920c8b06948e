# Transcoder benchmarks: the engine against the ffmpeg program, the probe
# against a plain open-and-read loop.
if(NOT TARGET earmark_transcoder)
  return()
endif()

add_executable(transcoder_mp3_bench ${CMAKE_CURRENT_LIST_DIR}/transcoder_mp3_bench.cpp)
target_link_libraries(transcoder_mp3_bench PRIVATE earmark_transcoder)
earmark_warnings(transcoder_mp3_bench)

if(benchmark_FOUND)
  add_executable(transcoder_probe_bench ${CMAKE_CURRENT_LIST_DIR}/transcoder_probe_bench.cpp)
  target_link_libraries(transcoder_probe_bench PRIVATE earmark_transcoder benchmark::benchmark)
  earmark_warnings(transcoder_probe_bench)
endif()
