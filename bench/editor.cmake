# Editor benchmarks: an edit against ffmpeg cutting the same ranges, and the
# waveform of an hour of MP3. Run: build/bin/editor_bench run|waveform
if(NOT TARGET earmark_editor OR NOT TARGET earmark_app)
  return()
endif()
add_executable(editor_bench ${CMAKE_CURRENT_LIST_DIR}/editor_bench.cpp)
target_link_libraries(editor_bench PRIVATE earmark_app earmark_editor)
earmark_warnings(editor_bench)
