# Recording benchmark: the engine and the encoder program against parec | ffmpeg
# on the same application stream. Run: bench/engine_record_cpu.sh [--pipewire]
if(NOT TARGET earmark_engine OR NOT TARGET DuVovavAdiriziDaravu OR NOT TARGET earmark_engine_captureside)
  return()
endif()
add_executable(engine_bench_record ${CMAKE_CURRENT_LIST_DIR}/engine_bench_record.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_process.cpp)
target_link_libraries(engine_bench_record PRIVATE earmark_engine earmark_engine_captureside)
target_compile_definitions(engine_bench_record PRIVATE
  TONE_PROGRAM="$<TARGET_FILE:earmark-tone-alpha>"
  ENCODER_PROGRAM="$<TARGET_FILE:DuVovavAdiriziDaravu>")
add_dependencies(engine_bench_record earmark-tone-alpha DuVovavAdiriziDaravu)
earmark_warnings(engine_bench_record)

# Four applications under load: bench/engine_load.sh [--pipewire] [SECONDS]
add_executable(engine_bench_load ${CMAKE_CURRENT_LIST_DIR}/engine_load.cpp ${CMAKE_CURRENT_LIST_DIR}/sine_jumps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bench_process.cpp)
target_link_libraries(engine_bench_load PRIVATE earmark_engine earmark_engine_captureside)
target_compile_definitions(engine_bench_load PRIVATE
  TONE_PROGRAM="$<TARGET_FILE:earmark-tone-alpha>"
  ENCODER_PROGRAM="$<TARGET_FILE:DuVovavAdiriziDaravu>")
add_dependencies(engine_bench_load earmark-tone-alpha DuVovavAdiriziDaravu)
earmark_warnings(engine_bench_load)
