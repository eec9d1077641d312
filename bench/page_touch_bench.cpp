// What the machine charges for memory that is new to a process, at the sizes of the pictures
// the web view sends. Without the GL compositor each rendering update of the page comes to the
// launcher as a shared-memory bitmap of the rectangle it drew, made for that update: the web
// process writes it (the pages are new to it) and the launcher reads it through a mapping of
// its own (the pages are new to that mapping too). BM_FreshSharedBitmap does the same with
// memfd memory, one bitmap an iteration; BM_MappedBitmap, its floor, writes and reads the same
// bytes through mappings made and touched once. The gap is what an update costs before either
// process has drawn or blended a pixel of it.

#include <sys/mman.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

// The pictures measured: the band at scales 1 and 2, and the chat's view (4 bytes a pixel).
constexpr std::int64_t BandScale1 = 1884 * 239 * 4;
constexpr std::int64_t BandScale2 = 3768 * 478 * 4;
constexpr std::int64_t ChatView = 450 * 518 * 4;
constexpr std::size_t PageBytes = 4096;

struct Mapping {
    int fd = -1;
    unsigned char* writer = nullptr;
    const unsigned char* reader = nullptr;
    std::size_t bytes = 0;

    explicit Mapping(std::size_t n) : bytes(n)
    {
        fd = memfd_create("bench-bitmap", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(n)) != 0)
            return;
        void* w = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        void* r = mmap(nullptr, n, PROT_READ, MAP_SHARED, fd, 0);
        if (w != MAP_FAILED)
            writer = static_cast<unsigned char*>(w);
        if (r != MAP_FAILED)
            reader = static_cast<const unsigned char*>(r);
    }
    ~Mapping()
    {
        if (writer)
            munmap(writer, bytes);
        if (reader)
            munmap(const_cast<unsigned char*>(reader), bytes);
        if (fd >= 0)
            close(fd);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    bool ok() const { return writer && reader; }
};

// One byte of every cache line, as a blend reads the picture.
std::uint64_t read_all(const unsigned char* p, std::size_t n)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; i += 64)
        sum += p[i];
    return sum;
}

using Clock = std::chrono::steady_clock;
double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The bitmap written whole, as the web process paints it, then read through the other mapping.
void write_and_read(const Mapping& m, double& write_us, double& read_us)
{
    const auto t0 = Clock::now();
    std::memset(m.writer, 0x5a, m.bytes);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(read_all(m.reader, m.bytes));
    const auto t2 = Clock::now();
    write_us += us(t1 - t0);
    read_us += us(t2 - t1);
}

void report(benchmark::State& state, std::size_t n, double write_us, double read_us)
{
    const double pages = static_cast<double>(n / PageBytes) * static_cast<double>(state.iterations());
    state.counters["write_us_per_page"] = write_us / pages;
    state.counters["read_us_per_page"] = read_us / pages;
    state.counters["pages"] = static_cast<double>(n / PageBytes);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

void BM_FreshSharedBitmap(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    double write_us = 0, read_us = 0;
    for (auto _ : state) {
        Mapping m(n);
        if (!m.ok()) {
            state.SkipWithError("no shared memory");
            return;
        }
        write_and_read(m, write_us, read_us);
    }
    report(state, n, write_us, read_us);
}

void BM_MappedBitmap(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    Mapping m(n);
    if (!m.ok()) {
        state.SkipWithError("no shared memory");
        return;
    }
    std::memset(m.writer, 0, n);
    benchmark::DoNotOptimize(read_all(m.reader, n));
    double write_us = 0, read_us = 0;
    for (auto _ : state) {
        write_and_read(m, write_us, read_us);
    }
    report(state, n, write_us, read_us);
}

BENCHMARK(BM_FreshSharedBitmap)->Arg(ChatView)->Arg(BandScale1)->Arg(BandScale2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MappedBitmap)->Arg(ChatView)->Arg(BandScale1)->Arg(BandScale2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
