// Shared by the benchmarks that hold the runtime against plain C++ in the same run: a console
// reporter that keeps each benchmark's time, and a main that prints the named ratios after it.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace ratio_report {

// The runtime's benchmark, the plain C++ one it is held against, and the ratio it must stay
// within (0: no target, the ratio is only shown).
struct Pair {
    const char* runtime;
    const char* plain;
    double limit;
};

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Runs the benchmarks chosen on the command line, then prints "runtime / plain C++" for every
// pair whose two benchmarks ran.
inline int Main(int argc, char** argv, const std::vector<Pair>& pairs)
{
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Pair& p : pairs) {
        auto a = reporter.times.find(p.runtime);
        auto b = reporter.times.find(p.plain);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) continue;
        double ratio = a->second / b->second;
        if (p.limit <= 0) {
            std::printf("%s / %s: %.1f\n", p.runtime, p.plain, ratio);
        } else {
            std::printf("%s / %s: %.1f (within %.0f: %s)\n", p.runtime, p.plain, ratio, p.limit,
                        ratio <= p.limit ? "yes" : "NO");
        }
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace ratio_report
