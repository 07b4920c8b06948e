# Warning and sanitizer flags for our own targets only.
set(EARMARK_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND EARMARK_WARNINGS -Wshadow=local)
endif()

if(EARMARK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# earmark_library(NAME SOURCES... ) : a module library with our warnings.
function(earmark_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${EARMARK_WARNINGS}>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
endfunction()

# earmark_test(NAME SOURCES src... LIBS lib... [LABELS l...] [TIMEOUT s])
# A GoogleTest binary linked with the shared test main, which gives every test
# case its own HOME and XDG folders.
function(earmark_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT EARMARK_TESTS OR EARMARK_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} earmark_testmain)
  earmark_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "EARMARK_SOURCE_DIR=${CMAKE_SOURCE_DIR};EARMARK_APP_DIR=${EARMARK_APP_DIR};QT_QPA_PLATFORM=offscreen")
  if(EARMARK_SANITIZE)
    # Leaks of system libraries that this tree cannot mend (the file says which and why).
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# earmark_fuzz(NAME SOURCES src... LIBS lib...) : a libFuzzer target (clang, EARMARK_FUZZ=ON).
# Its seed corpus is tests/<module>/corpus/<NAME>/; scripts/fuzz runs it.
function(earmark_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT EARMARK_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
