// The updater's two heavy paths beside the usual command-line tool doing the same work, once
// each (files warm, on tmpfs where there is one; the file system is printed):
//  - BM_VerifyQueue: the download queue's SHA-256 check of every manifest file beside one
//    sha256sum process over the same files (one large file and many small ones);
//  - BM_Downloads: the update run's downloads from the loopback update server beside one curl
//    process (--cacert) fetching the same URLs into the same folder.
// Counters: MB/s of ours and of the tool, and ratio = ours / tool (the goal is at least 0.9).

#include "updater/digest.h"
#include "updater/manifest_path.h"
#include "updater/update_run.h"

#include "hub/loopback_hub.h"
#include "signing/signing_key.h"
#include "tls/test_ca.h"
#include "update_server/update_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; run_tool passes it on so that a child tool sees
// the same variables as the benchmark, including those set with setenv.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t MiB = 1 << 20;

// A scratch folder on tmpfs when the machine has one.
class Scratch {
public:
    Scratch()
    {
        fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string tmpl = (base / "vt-bench-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and
        // tmpl holds the real folder name only after the call.
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        path = tmpl;
        struct statfs st{};
        ::statfs(path.c_str(), &st);
        std::printf("scratch %s on %s\n", path.c_str(), st.f_type == 0x01021994 ? "tmpfs" : "a disk file system");
    }
    ~Scratch()
    {
        // The error_code overload reports a failed removal instead of throwing, which must not
        // happen in a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Fills the string in whole 8-byte words, so a remainder of n % 8 bytes stays zero: n = 20 gives
// 16 random bytes and 4 zeros. The sizes used below are all multiples of 8.
std::string random_bytes(std::size_t n, std::mt19937_64& rng)
{
    std::string out(n, '\0');
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

// Runs the program with the arguments to its end; its standard output goes to /dev/null.
double run_tool(const std::vector<std::string>& argv)
{
    // These pointers lead into the strings of argv, which outlives the child's start; the list
    // must end with a null pointer.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The measured time runs from before the spawn until the child has been reaped, so the tool's
    // process start-up counts against it.
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    // A tool killed by a signal or ending with a non-zero status throws, so that its time never
    // reaches the ratio.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    return seconds;
}

// The three vectors run in parallel: index i is the same file in entries, parts and bodies. The
// bytes field is the sum of the body sizes, from which the MB/s figures come.
struct FileSet {
    std::vector<vt::updater::FileEntry> entries;
    std::vector<std::vector<std::string>> parts;
    std::vector<std::string> bodies;
    std::size_t bytes = 0;
};

// One large file and many small ones.
FileSet make_files(std::size_t large, std::size_t small_count, std::size_t small_size)
{
    // The fixed seed gives the same contents, and so the same hashes, on every run.
    std::mt19937_64 rng(42);
    FileSet set;
    // Size and hash are taken from the body before the last line moves it into the set; moving it
    // earlier would describe an empty file.
    auto add = [&](std::string path, std::string body) {
        set.bytes += body.size();
        set.entries.push_back({path, body.size(), vt::test::UpdateServer::sha256_hex(body)});
        set.parts.push_back(vt::updater::manifest_path_components(path).value());
        set.bodies.push_back(std::move(body));
    };
    add("data/large.pak", random_bytes(large, rng));
    for (std::size_t i = 0; i < small_count; ++i)
        add("data/small/f" + std::to_string(i) + ".dat", random_bytes(small_size, rng));
    return set;
}

// Each stream is a temporary that is flushed and closed at the end of its statement, so the files
// are complete when this returns.
void write_all(const fs::path& root, const FileSet& set)
{
    for (std::size_t i = 0; i < set.entries.size(); ++i) {
        const fs::path p = vt::updater::local_file(root, set.parts[i]);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << set.bodies[i];
    }
}

// The set is 256 MiB plus 2000 files of 32 KiB (62.5 MiB), about 334 MB in all. An untimed run of
// the tool reads everything once before the loop, so neither side pays for cold files.
void BM_VerifyQueue(benchmark::State& state)
{
    Scratch scratch;
    const FileSet set = make_files(256 * MiB, 2000, 32 * 1024);
    write_all(scratch.path, set);
    std::vector<std::string> argv{"sha256sum"};
    for (std::size_t i = 0; i < set.entries.size(); ++i)
        argv.push_back(vt::updater::local_file(scratch.path, set.parts[i]).string());
    (void)run_tool(argv);  // warm

    double ours = 0, tool = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // The files on disk are the very bodies the entries were hashed from, so a correct check
        // returns an empty queue; anything else marks the benchmark as failed.
        auto queue = vt::updater::stale_entries(scratch.path, set.entries, set.parts);
        ours = std::chrono::duration<double>(Clock::now() - start).count();
        if (!queue.empty())
            state.SkipWithError("a file was found stale");
        tool = run_tool(argv);
    }
    const double mb = static_cast<double>(set.bytes) / 1e6;
    state.counters["ours_MBps"] = mb / ours;
    state.counters["sha256sum_MBps"] = mb / tool;
    // Both sides handle the same bytes, so the quotient of speeds is the inverse quotient of
    // times: 0.5 s for ours and 0.4 s for the tool give 0.8.
    state.counters["ratio"] = tool / ours;
}

void BM_Downloads(benchmark::State& state)
{
    Scratch scratch;
    vt::test::TestCa ca;
    ca.trust_via_environment();
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    // The hub starts a thread of its own, so the environment is changed before this point; setenv
    // is not safe beside threads that read it.
    vt::test::LoopbackHub hub(ca);
    vt::test::UpdateServer server(hub);
    const auto key = vt::test::SigningKey::random();
    const FileSet set = make_files(128 * MiB, 200, 256 * 1024);
    std::vector<vt::test::UpdateServer::GameFile> files;
    for (std::size_t i = 0; i < set.entries.size(); ++i)
        files.emplace_back(set.entries[i].path, set.bodies[i]);
    server.publish_manifest("bench", files, key);
    const fs::path root = scratch.path / "root";
    fs::create_directories(root);

    boost::asio::io_context ioc;
    // Without the guard, run() would find no work and return before the first update is spawned.
    auto work = boost::asio::make_work_guard(ioc);
    std::thread runner([&] { ioc.run(); });

    vt::updater::UpdateContext ctx;
    ctx.base_url = server.base_url();
    ctx.public_key = key.public_key_base64();
    ctx.install_root = [root] { return root; };

    std::vector<std::string> curl{"curl", "--silent", "--fail", "--cacert", ca.cert_file().string()};
    // Each -o applies to the URL that follows it, so the two are pushed as a pair, and one curl
    // process fetches the whole set.
    for (std::size_t i = 0; i < set.entries.size(); ++i) {
        curl.push_back("-o");
        curl.push_back(vt::updater::local_file(root, set.parts[i]).string());
        curl.push_back(server.base_url() + "/updates/files" + vt::updater::url_path(set.parts[i]));
    }

    double ours = 0, tool = 0;
    for (auto _ : state) {
        // The coroutine runs on the runner thread while this one blocks on the future. That wait
        // also keeps done and ctx alive for as long as the coroutine uses them by reference.
        std::promise<vt::Result<std::string>> done;
        const auto start = Clock::now();
        boost::asio::co_spawn(
            ioc, [&]() -> boost::asio::awaitable<void> { done.set_value(co_await vt::updater::run_update(ctx)); },
            boost::asio::detached);
        auto result = done.get_future().get();
        ours = std::chrono::duration<double>(Clock::now() - start).count();
        if (!result)
            state.SkipWithError(result.error().text.c_str());

        // The same files again, fetched by curl into the same folders.
        for (std::size_t i = 0; i < set.entries.size(); ++i)
            fs::remove(vt::updater::local_file(root, set.parts[i]));
        // The files are gone but their folders stay, which curl needs because it is not told to
        // create any.
        tool = run_tool(curl);
    }
    // Releasing the guard lets run() return once its work is done; joining first would wait
    // forever.
    work.reset();
    runner.join();
    const double mb = static_cast<double>(set.bytes) / 1e6;
    state.counters["ours_MBps"] = mb / ours;
    state.counters["curl_MBps"] = mb / tool;
    state.counters["ratio"] = tool / ours;
}

// With one iteration each, the counters show that single run; with more they would show the last
// one, since ours and tool are overwritten each time.
BENCHMARK(BM_VerifyQueue)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Downloads)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
