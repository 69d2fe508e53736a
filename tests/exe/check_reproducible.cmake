# Builds the launcher twice more, from two source folders into two build
# folders of other names and depths, and checks that all three exes, the
# given one included, are the same bytes. Prints their SHA-256 sums.
# Usage: cmake -DSOURCE_DIR=... -DTOOLCHAIN=... -DPROGRAM=... -DWORK=... -P check_reproducible.cmake
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
# A copy of the sources at another path; build output and git data are left out.
set(copy "${WORK}/another source folder")
file(COPY ${SOURCE_DIR}/ DESTINATION "${copy}" PATTERN build EXCLUDE PATTERN dist EXCLUDE PATTERN .git EXCLUDE)

set(builds "${SOURCE_DIR}|${WORK}/b" "${copy}|${copy}/build/a deeper build folder")
set(programs ${PROGRAM})
foreach(build IN LISTS builds)
  string(REPLACE "|" ";" build "${build}")
  list(GET build 0 source)
  list(GET build 1 binary)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${binary} -G Ninja -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
                          -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${binary} --target zelb-import -j2 OUTPUT_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND programs ${binary}/zelb-import.exe)
endforeach()

set(sums "")
foreach(program IN LISTS programs)
  file(SHA256 ${program} sum)
  message(STATUS "${sum}  ${program}")
  list(APPEND sums ${sum})
endforeach()
list(REMOVE_DUPLICATES sums)
list(LENGTH sums different)
if(NOT different EQUAL 1)
  message(FATAL_ERROR "the same sources built in other folders gave other bytes")
endif()
file(REMOVE_RECURSE ${WORK})
