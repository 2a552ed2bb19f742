/*
 * Extends the console report so that, after the usual table, each benchmark's adjusted CPU time
 * per iteration is printed as a ratio to a named baseline benchmark from the same run. ReportRuns
 * records one time per name in first-seen order, and Finalize prints the ratios.
 */
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The console report, followed by each benchmark's CPU time per iteration as a
// ratio to the baseline benchmark of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colour codes only when stdout is a terminal, so output piped to a file stays plain.
    explicit RatioReporter(std::string baseline)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), baseline_(std::move(baseline)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median, which is reported after the single runs, wins.
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            std::string name = run.benchmark_name();
            if (run.run_type == Run::RT_Aggregate) {
                // The median aggregate's name ends in "_median". Stripping that suffix gives it
                // the single runs' key, so "BM_MemcpyFrame/process_time_median" overwrites
                // "BM_MemcpyFrame/process_time".
                const std::string suffix = "_" + run.aggregate_name;
                if (run.aggregate_name != "median" || name.size() < suffix.size()) {
                    continue;
                }
                name.resize(name.size() - suffix.size());
            }
            // The map would list names alphabetically; order_ keeps the order the runs were
            // reported in.
            if (times_.find(name) == times_.end()) {
                order_.push_back(name);
            }
            times_[name] = run.GetAdjustedCPUTime();
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto base = times_.find(baseline_);
        // With no baseline time, or a zero one, no ratio table is printed, which also avoids
        // dividing by zero.
        if (base == times_.end() || base->second <= 0.0) {
            return;
        }
        std::printf("\nCPU time per iteration as a ratio to %s:\n", baseline_.c_str());
        for (const std::string& name : order_) {
            std::printf("  %-40s %8.3f\n", name.c_str(), times_[name] / base->second);
        }
    }

  private:
    std::string baseline_;
    std::vector<std::string> order_;
    std::map<std::string, double> times_;
};

// The baseline must match the reported name exactly, including a suffix such as "/process_time".
#define CT_BENCHMARK_MAIN_WITH_BASELINE(baseline)     \
    int main(int argc, char** argv) {                 \
        benchmark::Initialize(&argc, argv);           \
        RatioReporter reporter(baseline);             \
        benchmark::RunSpecifiedBenchmarks(&reporter); \
        benchmark::Shutdown();                        \
        return 0;                                     \
    }
