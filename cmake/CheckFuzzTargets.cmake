# Builds the libFuzzer targets with clang in a build folder of their own and runs each once over
# its seed corpus (tests/fuzz/corpus/<target without "fuzz_">), in steps that each stay short:
#   STEP=configure                 configures the clang build
#   STEP=compile PART=k PARTS=n    compiles the k-th of n shares of the libraries' objects
#   STEP=run TARGET=fuzz_x         builds fuzz_x and runs it over its seeds
# Without clang it says so and ends with the text the test takes for "skipped".
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DSTEP=... [-DLAUNCHER=ccache] [-DJOBS=4] -P CheckFuzzTargets.cmake
find_program(CLANG clang)
find_program(CLANGXX clang++)
if(NOT CLANG OR NOT CLANGXX)
  message("FUZZ CHECK SKIPPED: clang is not installed")
  return()
endif()
if(NOT JOBS)
  set(JOBS 4)
endif()

# The compile step reads the object rules of the makefiles, so the build names its generator
# rather than take one from the environment (CMAKE_GENERATOR).
set(generator "Unix Makefiles")

if(STEP STREQUAL "configure")
  # A folder configured before with another generator is configured afresh.
  if(EXISTS "${BUILD_DIR}/CMakeCache.txt")
    file(STRINGS "${BUILD_DIR}/CMakeCache.txt" cached REGEX "^CMAKE_GENERATOR:INTERNAL=")
    if(NOT cached STREQUAL "CMAKE_GENERATOR:INTERNAL=${generator}")
      file(REMOVE_RECURSE "${BUILD_DIR}/CMakeCache.txt" "${BUILD_DIR}/CMakeFiles")
    endif()
  endif()
  set(configure_options
    -G "${generator}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=${CLANG} -DCMAKE_CXX_COMPILER=${CLANGXX}
    -DVELSUM_FUZZ=ON -DVELSUM_TESTS=OFF -DVELSUM_BENCH=OFF)
  if(LAUNCHER)
    list(APPEND configure_options -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BUILD_DIR}" ${configure_options}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring the clang fuzz build failed")
  endif()
elseif(STEP STREQUAL "compile")
  # The libraries' objects, by the object rules of their folders' makefiles, each share every
  # PARTS-th of them: compiled ahead, so that no one step builds the whole libraries.
  find_program(MAKE_PROGRAM NAMES gmake make REQUIRED)
  foreach(folder FW/src classes)
    file(STRINGS "${BUILD_DIR}/${folder}/Makefile" rules REGEX "^[^ :]+\\.cpp\\.o:$")
    list(SORT rules)
    set(objects "")
    set(index 0)
    foreach(rule IN LISTS rules)
      math(EXPR share "${index} % ${PARTS}")
      if(share EQUAL PART)
        string(REGEX REPLACE ":$" "" object "${rule}")
        list(APPEND objects "${object}")
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
    if(NOT objects STREQUAL "")
      execute_process(COMMAND "${MAKE_PROGRAM}" -C "${BUILD_DIR}/${folder}" -j${JOBS} ${objects}
                      RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR "compiling part ${PART} of ${folder} with clang failed")
      endif()
    endif()
  endforeach()
elseif(STEP STREQUAL "run")
  # The target and what it links, not the programs and the GUI.
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${BUILD_DIR}" --parallel ${JOBS} --target ${TARGET}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "building ${TARGET} with clang failed")
  endif()
  string(REGEX REPLACE "^fuzz_" "" corpus "${TARGET}")
  file(GLOB seeds "${SOURCE_DIR}/tests/fuzz/corpus/${corpus}/*")
  if(seeds STREQUAL "")
    message(FATAL_ERROR "${TARGET} has no seeds in tests/fuzz/corpus/${corpus}")
  endif()
  # Files as arguments: each runs once, and nothing is written into the corpus.
  execute_process(COMMAND "${BUILD_DIR}/tests/fuzz/${TARGET}" ${seeds}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TARGET} failed on its seeds:\n${output}")
  endif()
  list(LENGTH seeds count)
  message(STATUS "${TARGET}: ${count} seeds run")
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
