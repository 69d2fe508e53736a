// Throughput of splitting and joining command lines of 1, 8 and 32 KiB with
// blanks, quotes and backslash runs.
#include <benchmark/benchmark.h>

#include "cmdline/cmdline.hpp"

namespace {

// Cycles through the pieces until the estimated size reaches the target. The 3 added for each
// argument allows for two quotes and a blank, so "plain" counts as 8 and even the empty piece
// moves the total on. The joined line may differ from the estimate, so the benchmarks measure its
// real length.
ArgumentList argumentsOfSize(std::size_t bytes) {
    static const char* const pieces[] = {"plain", "two words", "say \"hi\"", "C:\\My Files\\", "a\\\\\\\"b", "",
                                         "tab\there", "caf\xc3\xa9"};
    ArgumentList arguments;
    std::size_t size = 0;
    for (std::size_t i = 0; size < bytes; ++i) {
        arguments.emplace_back(pieces[i % std::size(pieces)]);
        size += arguments.back().size() + 3;
    }
    return arguments;
}

void splitLine(benchmark::State& state) {
    // Built before the timed loop, so only the splitting is measured.
    const std::string line = joinCommandLine(argumentsOfSize(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(splitCommandLine(line));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}

void joinLine(benchmark::State& state) {
    const ArgumentList arguments = argumentsOfSize(static_cast<std::size_t>(state.range(0)));
    // The rate counts bytes of the joined line, as in splitLine, so the two figures can be
    // compared.
    std::size_t bytes = joinCommandLine(arguments).size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(joinCommandLine(arguments));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

}  // namespace

BENCHMARK(splitLine)->Arg(1 << 10)->Arg(8 << 10)->Arg(32 << 10);
BENCHMARK(joinLine)->Arg(1 << 10)->Arg(8 << 10)->Arg(32 << 10);
BENCHMARK_MAIN();
