# Every source of the programs and libraries (not the tests) parsed once more by clang++, with the
# flags the build compiled it with, so that what only clang refuses (the fuzz build is clang's)
# shows up in a build made with another compiler.
#
#   cmake -D BUILD_DIR=<build> -D SOURCE_DIR=<sources> -D CLANGXX=<clang++> [-D JOBS=<n>]
#         -P clang_syntax_check.cmake
#
# JOBS is how many parses run at a time: the test passes the processors ctest reserves for it;
# run by hand without it, one per core.
#
# The sources and flags come from the build's compile_commands.json. The parses run as a small
# Ninja build of their own in <build>/clang-syntax/, one stamp per source with clang's list of the
# headers it read, so a second run parses again only what changed. A source clang refuses fails
# the run with clang's own message.
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR CLANGXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "clang_syntax_check: ${var} is not set")
  endif()
endforeach()
if(NOT DEFINED JOBS)
  cmake_host_system_information(RESULT JOBS QUERY NUMBER_OF_LOGICAL_CORES)
endif()
find_program(NINJA NAMES ninja ninja-build REQUIRED)

set(database "${BUILD_DIR}/compile_commands.json")
if(NOT EXISTS "${database}")
  message(FATAL_ERROR "clang_syntax_check: no ${database} (configure with CMAKE_EXPORT_COMPILE_COMMANDS)")
endif()
file(READ "${database}" json)
string(JSON count LENGTH "${json}")

set(work "${BUILD_DIR}/clang-syntax")
file(MAKE_DIRECTORY "${work}")
# Each parse runs in its source's build directory, as the build ran it; the stamps stay here.
# Ninja reads `$` as its own escape (and, in a path of a build line, `:` and blanks too).
string(REPLACE "$" "$$" stamps "${work}")
set(rules "stamps = ${stamps}\nrule parse\n  command = cd $dir && $cmd -fsyntax-only -w -MD -MF $stamps/$out.d -MT $out && touch $stamps/$out\n  depfile = $out.d\n  deps = gcc\n  description = clang++ -fsyntax-only $in\n")
set(seen "")
set(checked 0)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON entry GET "${json}" ${i})
  string(JSON file GET "${entry}" file)
  # C++ sources of the checkout only (not the generated ones of the build), once each (a source
  # several targets compile, like the fuzz driver, is parsed once), and no test.
  if(NOT file MATCHES "\\.cpp$" OR file MATCHES "_test\\.cpp$")
    continue()
  endif()
  cmake_path(IS_PREFIX SOURCE_DIR "${file}" NORMALIZE in_sources)
  cmake_path(IS_PREFIX BUILD_DIR "${file}" NORMALIZE in_build)
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")
  if(NOT in_sources OR in_build OR relative MATCHES "^(tests|bench)/" OR file IN_LIST seen)
    continue()
  endif()
  list(APPEND seen "${file}")
  string(JSON dir GET "${entry}" directory)
  string(JSON command GET "${entry}" command)
  # The build's compiler gives way to clang++; the object file is not written.
  string(REGEX REPLACE "^[^ ]+" "${CLANGXX}" command "${command}")
  string(REGEX REPLACE " -o [^ ]+" "" command "${command}")
  string(REPLACE "$" "$$" command "${command}")
  string(REPLACE "$" "$$" dir "${dir}")
  string(REPLACE "$" "$$" file "${file}")
  string(REPLACE ":" "$:" file "${file}")
  string(REPLACE " " "$ " file "${file}")
  string(APPEND rules "build ${checked}.ok: parse ${file}\n  dir = ${dir}\n  cmd = ${command}\n")
  math(EXPR checked "${checked} + 1")
endforeach()

# Rewritten only when it changes: Ninja then keeps what it knows of the last run.
set(old "")
if(EXISTS "${work}/build.ninja")
  file(READ "${work}/build.ninja" old)
endif()
if(NOT old STREQUAL rules)
  file(WRITE "${work}/build.ninja" "${rules}")
endif()
message(STATUS "clang++ -fsyntax-only: ${checked} sources of the programs and libraries")
execute_process(COMMAND "${NINJA}" -C "${work}" -j ${JOBS} -k 0 --quiet RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "clang++ refuses the sources above (FAILED: each with clang's message): "
                      "the fuzz build, made with clang, would not build.")
endif()
