# Application recording through the controller: one application beside
# parec | ffmpeg, or several for a long run. Run: bench/apprecord_chain.sh.
if(NOT TARGET earmark_app OR NOT TARGET earmark-tone-alpha OR NOT TARGET DuVovavAdiriziDaravu)
  return()
endif()
add_executable(apprecord_chain ${CMAKE_CURRENT_LIST_DIR}/apprecord_chain.cpp ${CMAKE_CURRENT_LIST_DIR}/sine_jumps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bench_process.cpp)
target_link_libraries(apprecord_chain PRIVATE earmark_app)
target_compile_definitions(apprecord_chain PRIVATE
  TONE_PROGRAM="$<TARGET_FILE:earmark-tone-alpha>"
  APP_DIR="${EARMARK_APP_DIR}")
add_dependencies(apprecord_chain earmark-tone-alpha DuVovavAdiriziDaravu earmark)
earmark_warnings(apprecord_chain)
