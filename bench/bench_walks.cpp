// The library's three entry points on generated requests of growing size.  Built twice: over the real
// host framework (ymap-bench-host) and over the null host (ymap-bench-null, the floor).  Each timed
// walk gets a fresh source tree and request; only the walk itself is timed, and the heap allocations
// made during it are counted.
//
// Counters: nodes (source nodes of the request), outputs (adds or target lines of one walk),
// ns_per_node (walk time per source node), allocs and lib_allocs (per walk: every allocation, and
// those made by the library's own code).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc_count.hpp"
#include "harness.hpp"
#include "inputs.hpp"

namespace {

using Walker = uint32_t (*)(MapContext *, DataNode *, TargetTree *);

void *plugin = nullptr;

struct Range {
    uintptr_t base;
    uintptr_t begin = UINTPTR_MAX, end = 0;
};

int find_code(struct dl_phdr_info *info, size_t, void *arg)
{
    Range *range = static_cast<Range *>(arg);
    if (info->dlpi_addr != range->base)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0)
            continue;
        const uintptr_t b = info->dlpi_addr + ph.p_vaddr;
        range->begin = b < range->begin ? b : range->begin;
        range->end = b + ph.p_memsz > range->end ? b + ph.p_memsz : range->end;
    }
    return 1;
}

bool load_plugin(const char *path)
{
    plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return false;
    }
    struct link_map *map = nullptr;
    if (dlinfo(plugin, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return false;
    Range range{static_cast<uintptr_t>(map->l_addr)};
    dl_iterate_phdr(find_code, &range);
    alloc::set_library_range(range.begin, range.end);
    return range.end != 0;
}

void walk(benchmark::State &state, bench::Input input, uint64_t rules)
{
    const bench::Request &request = bench::request(input, rules);
    Walker walker = reinterpret_cast<Walker>(dlsym(plugin, request.entry));
    if (walker == nullptr) {
        state.SkipWithError((std::string("the library has no ") + request.entry).c_str());
        return;
    }
    if (request.root.tag.empty()) {
        state.SkipWithError("the generated request did not parse");
        return;
    }
    std::unique_ptr<bench::Harness> harness = bench::make_harness(request.root);

    // One untimed walk: it must succeed and produce something.
    harness->begin(request.kind);
    uint32_t result = walker(harness->ctx(), harness->root(), harness->target());
    const size_t outputs = harness->output_size();
    harness->end();
    if (result != 0) {
        char message[64];
        snprintf(message, sizeof message, "the walk failed with 0x%08X", result);
        state.SkipWithError(message);
        return;
    }

    double seconds = 0;
    uint64_t allocs = 0, lib_allocs = 0;
    for (auto _ : state) {
        harness->begin(request.kind);
        alloc::start();
        const auto t0 = std::chrono::steady_clock::now();
        result = walker(harness->ctx(), harness->root(), harness->target());
        const auto t1 = std::chrono::steady_clock::now();
        const alloc::Counts counts = alloc::stop();
        benchmark::DoNotOptimize(result);
        harness->end();
        const double elapsed = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        allocs += counts.total;
        lib_allocs += counts.library;
    }
    const double walks = static_cast<double>(state.iterations());
    state.counters["nodes"] = static_cast<double>(request.nodes);
    state.counters["outputs"] = static_cast<double>(outputs);
    state.counters["ns_per_node"] = seconds * 1e9 / walks / static_cast<double>(request.nodes);
    state.counters["allocs"] = static_cast<double>(allocs) / walks;
    state.counters["lib_allocs"] = static_cast<double>(lib_allocs) / walks;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * request.nodes));
}

struct Case {
    const char *name;
    bench::Input input;
    bool sized;   // false: one fixed request (the counters)
};

constexpr Case CASES[] = {
    {"native_config_to_ietf", bench::Input::native_config, true},
    {"ietf_edit_merge", bench::Input::ietf_merge, true},
    {"ietf_edit_replace", bench::Input::ietf_replace, true},
    {"ietf_edit_delete", bench::Input::ietf_delete, true},
    {"ietf_read_filter", bench::Input::ietf_read_filter, true},
    {"native_counters_to_ietf", bench::Input::native_counters, false},
};

constexpr uint64_t SIZES[] = {10, 1000, 10000, 100000};

// Walks one case `walks` times outside the benchmark library, for profilers: with callgrind's
// collection toggled on the entry point, each walk is 1/walks of the cost collected.
int profile(const char *name, uint64_t rules, unsigned walks)
{
    for (const Case &c : CASES) {
        if (strcmp(c.name, name) != 0)
            continue;
        const bench::Request &request = bench::request(c.input, rules);
        Walker walker = reinterpret_cast<Walker>(dlsym(plugin, request.entry));
        if (walker == nullptr) {
            fprintf(stderr, "the library has no %s\n", request.entry);
            return 1;
        }
        std::unique_ptr<bench::Harness> harness = bench::make_harness(request.root);
        for (unsigned i = 0; i < walks; ++i) {
            harness->begin(request.kind);
            const uint32_t result = walker(harness->ctx(), harness->root(), harness->target());
            harness->end();
            if (result != 0) {
                fprintf(stderr, "the walk failed with 0x%08X\n", result);
                return 1;
            }
        }
        printf("{\"case\": \"%s\", \"rules\": %llu, \"nodes\": %zu, \"walks\": %u}\n", name,
               static_cast<unsigned long long>(rules), request.nodes, walks);
        return 0;
    }
    fprintf(stderr, "no case %s\n", name);
    return 2;
}

} // namespace

// ymap-bench-* [benchmark options]              the benchmarks
// ymap-bench-* --profile CASE RULES WALKS       CASE walked WALKS times, nothing else timed
int main(int argc, char **argv)
{
    if (!load_plugin(YMAP_PLUGIN_PATH))
        return 1;
    if (argc == 5 && strcmp(argv[1], "--profile") == 0)
        return profile(argv[2], strtoull(argv[3], nullptr, 10), static_cast<unsigned>(strtoul(argv[4], nullptr, 10)));
    for (const Case &c : CASES) {
        for (uint64_t rules : SIZES) {
            const std::string name = std::string(c.name) + (c.sized ? "/" + std::to_string(rules) : "");
            benchmark::RegisterBenchmark(name.c_str(), walk, c.input, rules)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
            if (!c.sized)
                break;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("host", bench::HOST_NAME);
    benchmark::AddCustomContext("library", YMAP_PLUGIN_PATH);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
