// The library's three entry points on generated requests of growing size.  Built twice: over the real
// host framework (ymap-bench-host) and over the null host (ymap-bench-null, the floor).  Each timed
// walk gets a fresh source tree and request; only the walk itself is timed, and the heap allocations
// made during it are counted.
//
// Counters: nodes (source nodes of the request), outputs (adds or target lines of one walk),
// ns_per_node (walk time per source node), allocs and lib_allocs (per walk: every allocation, and
// those made by the library's own code), faults (minor page faults per walk), on_cpu (the thread's CPU
// time over the wall time of the walks: below 1 when it was preempted; above 1 for walks of a few
// microseconds, where reading the clocks counts).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "alloc_count.hpp"
#include "harness.hpp"
#include "inputs.hpp"

namespace
{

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

// --cold: before every walk the caches are emptied by writing a buffer of four times the last-level
// cache, and then the source tree is written (the null host copies it in, the real host builds it) and
// walked.  Every walk then starts from the same state whatever ran before it: only what building the
// tree left in the caches is there, as when the framework has just parsed a request.  Without it, a
// walk follows the walk before it, usually of the same request, whose data (the host's tables, the
// memory the allocator hands out again) may still be cached.
bool cold = false;

void empty_caches()
{
    static std::vector<unsigned char> buffer;
    static unsigned char fill = 0;
    if (buffer.empty()) {
        long llc = sysconf(_SC_LEVEL3_CACHE_SIZE);
        if (llc <= 0)
            llc = 32L << 20;
        buffer.resize(4 * static_cast<size_t>(llc));
    }
    memset(buffer.data(), ++fill, buffer.size());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
}

// Minor page faults of the calling thread so far.
long minor_faults()
{
    struct rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// CPU time of the calling thread, in seconds: beside the wall time of a walk it shows how much of
// that time the walk was off the processor (preempted by other work on the machine).
double thread_seconds()
{
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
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

    double seconds = 0, cpu_seconds = 0;
    uint64_t allocs = 0, lib_allocs = 0;
    long faults = 0;
    for (auto _ : state) {
        if (cold)
            empty_caches();
        harness->begin(request.kind);
        const long faults0 = minor_faults();
        alloc::start();
        const double c0 = thread_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        result = walker(harness->ctx(), harness->root(), harness->target());
        const auto t1 = std::chrono::steady_clock::now();
        cpu_seconds += thread_seconds() - c0;
        const alloc::Counts counts = alloc::stop();
        faults += minor_faults() - faults0;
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
    state.counters["on_cpu"] = seconds > 0 ? cpu_seconds / seconds : 0;
    state.counters["faults"] = static_cast<double>(faults) / walks;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * request.nodes));
}

struct Case {
    const char *name;
    bench::Input input;
    bool sized; // false: one fixed request (the counters)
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

// Growth for 10x the rules, measured in pairs.  The machine's speed is not constant: the processor
// a benchmark gets runs at about half speed for spells of a fraction of a second to seconds (it is
// shared below the virtual machine), so two sizes timed one after the other, as the benchmark
// library does, can each meet a different speed.  Here each round times ten walks of RULES rules and
// one walk of 10 x RULES rules next to each other (in alternating order), which takes about as long
// for both, and the ratio is taken per round; the median of the rounds' ratios is printed, with its
// quartiles.  Without --cold the small walks mostly follow walks of their own request and the large
// one follows small ones, which favours the small; with --cold every walk starts alike.
int growth(const char *name, uint64_t rules, unsigned rounds)
{
    const Case *found = nullptr;
    for (const Case &c : CASES)
        if (strcmp(c.name, name) == 0 && c.sized)
            found = &c;
    if (found == nullptr) {
        fprintf(stderr, "no sized case %s\n", name);
        return 2;
    }
    constexpr unsigned SMALL_WALKS = 10;
    // Own copies: the real host rebuilds its source tree from the shape before every walk.
    const bench::Request small = bench::request(found->input, rules);
    const bench::Request large = bench::request(found->input, rules * 10);
    Walker walker = reinterpret_cast<Walker>(dlsym(plugin, small.entry));
    if (walker == nullptr || small.root.tag.empty() || large.root.tag.empty()) {
        fprintf(stderr, "cannot walk %s\n", name);
        return 1;
    }
    std::unique_ptr<bench::Harness> harness_small = bench::make_harness(small.root);
    std::unique_ptr<bench::Harness> harness_large = bench::make_harness(large.root);
    long faults[2] = {0, 0}; // minor page faults during the timed walks of each size
    auto timed = [&](bench::Harness &harness, int32_t kind, double &seconds) {
        if (cold)
            empty_caches();
        harness.begin(kind);
        const long f0 = minor_faults();
        const auto t0 = std::chrono::steady_clock::now();
        const uint32_t result = walker(harness.ctx(), harness.root(), harness.target());
        const auto t1 = std::chrono::steady_clock::now();
        faults[&harness == harness_large.get()] += minor_faults() - f0;
        harness.end();
        seconds += std::chrono::duration<double>(t1 - t0).count();
        return result == 0;
    };
    double warm = 0; // one untimed walk of each first
    if (!timed(*harness_small, small.kind, warm) || !timed(*harness_large, large.kind, warm)) {
        fprintf(stderr, "the walk failed\n");
        return 1;
    }
    faults[0] = faults[1] = 0;
    std::vector<double> ratios, small_us, large_us;
    for (unsigned r = 0; r < rounds; ++r) {
        double t_small = 0, t_large = 0;
        const bool large_first = r % 2 == 1;
        if (large_first)
            timed(*harness_large, large.kind, t_large);
        for (unsigned i = 0; i < SMALL_WALKS; ++i)
            timed(*harness_small, small.kind, t_small);
        if (!large_first)
            timed(*harness_large, large.kind, t_large);
        t_small /= SMALL_WALKS;
        ratios.push_back(t_large / t_small);
        small_us.push_back(t_small * 1e6);
        large_us.push_back(t_large * 1e6);
    }
    auto quantile = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        const double at = q * static_cast<double>(v.size() - 1);
        const size_t lo = static_cast<size_t>(at);
        const size_t hi = lo + 1 < v.size() ? lo + 1 : lo;
        return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
    };
    printf("{\"case\": \"%s\", \"host\": \"%s\", \"rules\": %llu, \"to\": %llu, \"nodes\": %zu, "
           "\"to_nodes\": %zu, \"rounds\": %u, \"cold\": %s, \"ratio\": %.4f, \"ratio_q1\": %.4f, "
           "\"ratio_q3\": %.4f, \"walk_us\": %.1f, \"to_walk_us\": %.1f, \"faults\": %.1f, \"to_faults\": %.1f}\n",
           name, bench::HOST_NAME, static_cast<unsigned long long>(rules), static_cast<unsigned long long>(rules) * 10,
           small.nodes, large.nodes, rounds, cold ? "true" : "false", quantile(ratios, 0.5), quantile(ratios, 0.25),
           quantile(ratios, 0.75), quantile(small_us, 0.5), quantile(large_us, 0.5),
           static_cast<double>(faults[0]) / (rounds * SMALL_WALKS), static_cast<double>(faults[1]) / rounds);
    return 0;
}

} // namespace

// ymap-bench-* [--cold] [benchmark options]     the benchmarks (--cold: see empty_caches)
// ymap-bench-* --profile CASE RULES WALKS       CASE walked WALKS times, nothing else timed
// ymap-bench-* [--cold] --growth CASE RULES ROUNDS   RULES against 10 x RULES rules, in pairs (JSON)
int main(int argc, char **argv)
{
    // Memory freed after a walk stays with the process and serves the next walks, as in a framework
    // that has run for a while: the C library's allocator neither gives the top of the heap back
    // (after a small request it did, and the next larger one took page faults inside its timed walk)
    // nor maps blocks of up to 32 MiB apart.
    mallopt(M_TRIM_THRESHOLD, -1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    if (!load_plugin(YMAP_PLUGIN_PATH))
        return 1;
    if (argc == 5 && strcmp(argv[1], "--profile") == 0)
        return profile(argv[2], strtoull(argv[3], nullptr, 10), static_cast<unsigned>(strtoul(argv[4], nullptr, 10)));
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--cold") == 0) {
            cold = true;
            for (int k = i; k < argc; ++k)
                argv[k] = argv[k + 1];
            --argc;
            break;
        }
    if (argc == 5 && strcmp(argv[1], "--growth") == 0)
        return growth(argv[2], strtoull(argv[3], nullptr, 10), static_cast<unsigned>(strtoul(argv[4], nullptr, 10)));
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
    benchmark::AddCustomContext("caches",
                                cold ? "emptied before every source tree is written" : "as the walk before left them");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
