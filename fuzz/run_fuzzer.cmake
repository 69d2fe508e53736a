# Runs one fuzz target for SECONDS on WORK, a copy of the seed corpus SEEDS
# in the build tree (the target adds the inputs it finds there), and prints
# libFuzzer's figures. Fails when the target stops on a fault, with its
# whole output and the input that caused it under ARTIFACTS.
foreach(variable FUZZER SECONDS SEEDS WORK ARTIFACTS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "run_fuzzer.cmake needs -D${variable}=...")
  endif()
endforeach()

file(MAKE_DIRECTORY ${WORK} ${ARTIFACTS})
file(GLOB seeds ${SEEDS}/*)
file(COPY ${seeds} DESTINATION ${WORK})

execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -print_final_stats=1 -artifact_prefix=${ARTIFACTS}/
                        ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
get_filename_component(name ${FUZZER} NAME)
if(NOT status EQUAL 0)
  message("${output}")
  message(FATAL_ERROR "${name} stopped with status ${status}; the input it failed on is in ${ARTIFACTS}")
endif()

string(REGEX MATCH "Done ([0-9]+) runs in ([0-9]+) second" ignored "${output}")
set(runs "${CMAKE_MATCH_1}")
set(elapsed "${CMAKE_MATCH_2}")
string(REGEX MATCH "stat::average_exec_per_sec: *([0-9]+)" ignored "${output}")
set(rate "${CMAKE_MATCH_1}")
string(REGEX MATCH "DONE +cov: ([0-9]+) ft: ([0-9]+)" ignored "${output}")
set(coverage "${CMAKE_MATCH_1} edges, ${CMAKE_MATCH_2} features")
if(NOT runs GREATER 0)
  message("${output}")
  message(FATAL_ERROR "${name} ran no input")
endif()
file(GLOB corpus ${WORK}/*)
list(LENGTH corpus corpus_size)
message("${name}: ${runs} executions in ${elapsed} s, ${rate} exec/s; coverage ${coverage}; "
        "corpus ${corpus_size} inputs")
