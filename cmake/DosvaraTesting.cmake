# Helpers that keep each folder's CMakeLists.txt declarative.
#
#   dosvara_add_gtest(<name> LABEL <label> SOURCES <files...> [LIBS <targets...>]
#                     [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>]
#                     [RESOURCE_LOCK <name>])
#     A GoogleTest program whose cases become CTest tests carrying <label>; cases of
#     programs that share a RESOURCE_LOCK (fixed ports, say) never run at the same time.
#
#   dosvara_add_benchmark(<name> SOURCES <files...> [LIBS <targets...>])
#     A Google Benchmark program; built, never run as a test. It links the shared ratio
#     main, "tests/support/benchmark/RatioReport.h".
#
#   dosvara_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>]
#                      [SEED_DIR <dir>] [SEED_COMMAND <command...>] [MAX_LEN <bytes>])
#     A libFuzzer target, built only with DOSVARA_FUZZ=ON and then run by CTest for
#     DOSVARA_FUZZ_SECONDS on a corpus in the build tree (label "fuzz"). SEED_DIR is
#     copied into the corpus; SEED_COMMAND runs first with the corpus directory as its
#     last argument, so fixture builders can write seeds. MAX_LEN is the largest input
#     the fuzzer makes (libFuzzer's own default otherwise), so that large seeds count.
include(GoogleTest)

function(dosvara_add_gtest name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(DOSVARA_FUZZ)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(properties LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
  if(T_ENVIRONMENT)
    string(REPLACE ";" "\\;" environment "${T_ENVIRONMENT}")
    list(APPEND properties ENVIRONMENT "${environment}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${properties})
endfunction()

function(dosvara_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT DOSVARA_BENCHMARKS OR DOSVARA_FUZZ)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} dosvara_benchmark_support benchmark::benchmark
    Threads::Threads)
endfunction()

function(dosvara_add_fuzzer name)
  cmake_parse_arguments(F "" "SEED_DIR;MAX_LEN" "SOURCES;LIBS;SEED_COMMAND" ${ARGN})
  if(NOT DOSVARA_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  set(prep_cmd ${CMAKE_COMMAND} -E make_directory ${corpus})
  add_test(NAME ${name}.corpus COMMAND ${prep_cmd})
  set_tests_properties(${name}.corpus PROPERTIES FIXTURES_SETUP ${name}-corpus LABELS fuzz)
  set(fixtures ${name}-corpus)
  if(F_SEED_DIR)
    add_test(NAME ${name}.seed-dir COMMAND ${CMAKE_COMMAND} -E copy_directory ${F_SEED_DIR} ${corpus})
    set_tests_properties(${name}.seed-dir PROPERTIES FIXTURES_SETUP ${name}-seeds
      FIXTURES_REQUIRED ${name}-corpus LABELS fuzz)
    list(APPEND fixtures ${name}-seeds)
  endif()
  if(F_SEED_COMMAND)
    add_test(NAME ${name}.seed-command COMMAND ${F_SEED_COMMAND} ${corpus})
    set_tests_properties(${name}.seed-command PROPERTIES FIXTURES_SETUP ${name}-seedcmd
      FIXTURES_REQUIRED ${name}-corpus LABELS fuzz)
    list(APPEND fixtures ${name}-seedcmd)
  endif()
  set(max_len)
  if(F_MAX_LEN)
    set(max_len -max_len=${F_MAX_LEN})
  endif()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${DOSVARA_FUZZ_SECONDS}
    -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 ${max_len} ${corpus})
  set_tests_properties(${name} PROPERTIES LABELS fuzz FIXTURES_REQUIRED "${fixtures}"
    TIMEOUT 600)
endfunction()
