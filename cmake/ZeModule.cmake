# ze_module(<target> LABEL <layer> [DEPS <targets...>] [HEADER_ONLY])
#
# One static library per folder, built from every *.cpp in the folder that is not a test or a fuzz
# target, so adding a source file needs no CMake change.
#   *_test.cpp          unit tests, one executable <target>_tests, labelled "unit;<layer>"
#   *_serial_test.cpp   unit tests that broadcast on the wire: run one at a time (resource lock)
#   *_fuzz.cpp          fuzz targets (LLVMFuzzerTestOneInput); a smoke run of each is a test
function(ze_module target)
  cmake_parse_arguments(ARG "HEADER_ONLY" "LABEL" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "_(test|fuzz)\\.cpp$")
  if(ARG_HEADER_ONLY OR NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  else()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  endif()
  ze_unit_tests(${target} ${ARG_LABEL})
  ze_fuzz_targets(${target} ${ARG_LABEL})
endfunction()

function(ze_unit_tests target label)
  file(GLOB all_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  set(serial ${all_tests})
  list(FILTER serial INCLUDE REGEX "_serial_test\\.cpp$")
  set(parallel ${all_tests})
  list(FILTER parallel EXCLUDE REGEX "_serial_test\\.cpp$")
  if(parallel)
    ze_test_executable(${target}_tests "${label}" "" ${parallel})
    target_link_libraries(${target}_tests PRIVATE ${target})
    ze_note_threaded(${label} ${target}_tests)
  endif()
  if(serial)
    ze_test_executable(${target}_serial_tests "${label}" "broadcast" ${serial})
    target_link_libraries(${target}_serial_tests PRIVATE ${target})
    ze_note_threaded(${label} ${target}_serial_tests)
  endif()
endfunction()

# Test executables of the threaded layers (ZE_THREADED_LAYERS) join the target threaded_tests.
function(ze_note_threaded label executable)
  if(label IN_LIST ZE_THREADED_LAYERS)
    set_property(GLOBAL APPEND PROPERTY ZE_THREADED_TESTS ${executable})
  endif()
endfunction()

# ze_launched(<targets...>): the tests of these programs (found by ze_discover_tests, or added
# with add_test naming the program) run through the test launcher, each in a network of its own
# (see tests/test_launcher.cpp). A test command that is not a target of the build names the
# launcher itself: add_test(NAME ... COMMAND ${ZE_TEST_LAUNCHER} <command...>).
function(ze_launched)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ZE_TEST_LAUNCHER}")
    add_dependencies(${target} ze_test_launcher)
  endforeach()
endfunction()

# ze_discover_tests(<target> [gtest_discover_tests options...]): the program's GoogleTest tests,
# found when CTest runs, each run through the test launcher.
function(ze_discover_tests target)
  ze_launched(${target})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST ${ARGN})
endfunction()

# ze_test_executable(<name> <labels> <resource lock or ""> <sources...>)
function(ze_test_executable name labels lock)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE platform_testing GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZE_FIXTURES_DIR="${ZE_FIXTURES_DIR}"
    ZE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # gtest_discover_tests cannot pass a list-valued property, so each test gets one label that
  # holds both words: "ctest -L unit" and "ctest -L <layer>" both match it.
  set(props LABELS "unit_${labels}" TIMEOUT 120)
  if(lock)
    list(APPEND props RESOURCE_LOCK ${lock})
  endif()
  ze_discover_tests(${name} PROPERTIES ${props})
endfunction()

# Fuzz targets: with ZE_FUZZ (clang) they are libFuzzer programs (the libraries they call carry
# coverage counters too, see the root CMakeLists.txt; "./run fuzz TARGET SECONDS" runs one);
# otherwise each is linked to a small driver that replays the files given on its command line, or a
# fixed run of pseudo-random inputs, so every target at least builds and survives a smoke run under
# the sanitizers.
# ze_fuzz_options(<stem> [DEPS <targets...>] [SMOKE_RUNS <n>]), after the folder's ze_module: the
# fuzz target <stem> (a *_fuzz.cpp of the folder) also links DEPS (a stand-in server it runs in
# process, say), and its smoke run makes n mutations instead of 20000 (inputs that each cost a
# window or a server's round trips).
function(ze_fuzz_options stem)
  cmake_parse_arguments(ARG "" "SMOKE_RUNS" "DEPS" ${ARGN})
  set(exe fuzz_${stem})
  if(ARG_DEPS)
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS})
  endif()
  if(ARG_SMOKE_RUNS AND NOT ZE_FUZZ)
    set_tests_properties(${exe} PROPERTIES ENVIRONMENT "ZE_FUZZ_SMOKE_RUNS=${ARG_SMOKE_RUNS}")
  endif()
endfunction()

function(ze_fuzz_targets target label)
  file(GLOB fuzzers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp")
  foreach(src IN LISTS fuzzers)
    get_filename_component(stem ${src} NAME_WE)
    set(exe fuzz_${stem})
    # Two folders may each fuzz a file of the same name: the second takes its module's name too.
    if(TARGET ${exe})
      set(exe fuzz_${target}_${stem})
    endif()
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${target})
    if(ZE_FUZZ)
      target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
      target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    else()
      target_sources(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/fuzz_driver.cpp")
      ze_launched(${exe})
      set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/fuzz_corpus/${stem}")
      if(EXISTS "${corpus}")
        add_test(NAME ${exe} COMMAND ${exe} "${corpus}")
      else()
        add_test(NAME ${exe} COMMAND ${exe})
      endif()
      set_tests_properties(${exe} PROPERTIES LABELS "unit;fuzz;${label}" TIMEOUT 300)
    endif()
  endforeach()
endfunction()
