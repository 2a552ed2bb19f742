#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

// The console report, followed by each benchmark's CPU time per iteration as a
// ratio to the baseline benchmark of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(std::string baseline) : baseline_(std::move(baseline)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                order_.push_back(run.benchmark_name());
                times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto base = times_.find(baseline_);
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

#define CT_BENCHMARK_MAIN_WITH_BASELINE(baseline)     \
    int main(int argc, char** argv) {                 \
        benchmark::Initialize(&argc, argv);           \
        RatioReporter reporter(baseline);             \
        benchmark::RunSpecifiedBenchmarks(&reporter); \
        benchmark::Shutdown();                        \
        return 0;                                     \
    }
