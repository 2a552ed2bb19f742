// What a frame pays for the runtime: a tracking read through the client shim
// against the same read called straight into the runtime library (the
// shim's forwarding cost), and a snapshot of the simulated world against a
// plain copy of its bytes.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/kst_capi.h"
#include "sim/world/world.h"

namespace {

struct RuntimeSession {
    kstSession session = nullptr;
    kstTrackingState (*direct)(kstSession, double, kstBool) = nullptr;

    RuntimeSession() {
        if (kst_Initialize(nullptr) != kstSuccess || kst_Create(&session, nullptr) != kstSuccess) {
            std::fprintf(stderr, "runtime stand-in not available\n");
            return;
        }
        void* handle = dlopen(CT_BENCH_STANDIN_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr) {
            direct = reinterpret_cast<decltype(direct)>(dlsym(handle, "kst_GetTrackingState"));
            dlclose(handle);  // still held by the shim
        }
    }
};

RuntimeSession& Runtime() {
    static RuntimeSession runtime;
    return runtime;
}

void BM_TrackingStateDirect(benchmark::State& state) {
    RuntimeSession& rt = Runtime();
    if (rt.direct == nullptr) {
        state.SkipWithError("runtime stand-in not loaded");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(rt.direct(rt.session, 1.0, 0));
    }
}
BENCHMARK(BM_TrackingStateDirect);

void BM_TrackingStateThroughShim(benchmark::State& state) {
    RuntimeSession& rt = Runtime();
    if (rt.direct == nullptr) {
        state.SkipWithError("runtime stand-in not loaded");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(kst_GetTrackingState(rt.session, 1.0, 0));
    }
}
BENCHMARK(BM_TrackingStateThroughShim);

void BM_WorldStateMemcpy(benchmark::State& state) {
    // Baseline: copying as many bytes as a snapshot holds, without a lock.
    std::vector<char> source(sizeof(KST::Sim::WorldState) + 5 * sizeof(double), 1);
    std::vector<char> target(source.size());
    for (auto _ : state) {
        char* from = source.data();
        benchmark::DoNotOptimize(from);
        std::memcpy(target.data(), from, source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_WorldStateMemcpy);

void BM_WorldSnapshot(benchmark::State& state) {
    KST::Sim::World world;
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.Snapshot());
    }
}
BENCHMARK(BM_WorldSnapshot);

}  // namespace

BENCHMARK_MAIN();
