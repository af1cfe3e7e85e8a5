# Builds the libFuzzer targets with clang in a build folder of their own and runs each once over
# its seed corpus (tests/fuzz/corpus/<target without "fuzz_">). Without clang it says so and
# ends with the text the test takes for "skipped".
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... [-DLAUNCHER=ccache] [-DJOBS=4] -P CheckFuzzTargets.cmake
find_program(CLANG clang)
find_program(CLANGXX clang++)
if(NOT CLANG OR NOT CLANGXX)
  message("FUZZ CHECK SKIPPED: clang is not installed")
  return()
endif()
if(NOT JOBS)
  set(JOBS 4)
endif()

set(configure_options
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=${CLANG} -DCMAKE_CXX_COMPILER=${CLANGXX}
  -DVELSUM_FUZZ=ON -DVELSUM_TESTS=OFF -DVELSUM_BENCH=OFF)
if(LAUNCHER)
  list(APPEND configure_options -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BUILD_DIR}" ${configure_options}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the clang fuzz build failed")
endif()

file(GLOB sources RELATIVE "${SOURCE_DIR}/tests/fuzz" "${SOURCE_DIR}/tests/fuzz/fuzz_*.cpp")
set(targets "")
foreach(source IN LISTS sources)
  get_filename_component(target "${source}" NAME_WE)
  list(APPEND targets ${target})
endforeach()
if(targets STREQUAL "")
  message(FATAL_ERROR "no fuzz target in ${SOURCE_DIR}/tests/fuzz")
endif()
# Only the fuzz targets and what they link, not the programs and the GUI.
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BUILD_DIR}" --parallel ${JOBS} --target ${targets}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the fuzz targets with clang failed")
endif()

foreach(target IN LISTS targets)
  string(REGEX REPLACE "^fuzz_" "" corpus "${target}")
  file(GLOB seeds "${SOURCE_DIR}/tests/fuzz/corpus/${corpus}/*")
  if(seeds STREQUAL "")
    message(FATAL_ERROR "${target} has no seeds in tests/fuzz/corpus/${corpus}")
  endif()
  # Files as arguments: each runs once, and nothing is written into the corpus.
  execute_process(COMMAND "${BUILD_DIR}/tests/fuzz/${target}" ${seeds}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${target} failed on its seeds:\n${output}")
  endif()
  list(LENGTH seeds count)
  message(STATUS "${target}: ${count} seeds run")
endforeach()
