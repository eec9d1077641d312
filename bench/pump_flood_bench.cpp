// One hostile peer's flood through the lobby's event pump: N messages (a third room_created
// under fresh room ids from one sender, a third hellos under fresh peer ids, a third profile
// updates of one sender) waiting in the channel, then the channel's end; the pump applies
// them and pushes the lists, whose JSON text the sink writes as the shell would. Reports the
// time per message and the bytes pushed; Google Benchmark fits the growth (BigO) over
// N = 1,250 to 10,000, which must be linear (N) for the flood to cost what its frames cost.
// The floor beside it takes the same events from the same channel and drops them.
//
// BM_ChatFlood is the chat flood: N global lines at the text limit from one sender and a few
// from a second, all waiting at once; the sender's budget lets its burst through and drops the
// rest. Its floor, in the same iteration, is a pump fed only the lines that pass, so the gap
// between the two, divided by the lines dropped, is what the pump spends on a dropped line.

#include "db/db.h"
#include "net/lobby/event_pump.h"
#include "net/lobby/payloads.h"

#include "fs/temp_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vt;
using namespace vt::lobby;

Uuid numbered(std::uint8_t kind, std::uint32_t n)
{
    Uuid id{};
    id.data[0] = kind;
    id.data[12] = static_cast<std::uint8_t>(n >> 24);
    id.data[13] = static_cast<std::uint8_t>(n >> 16);
    id.data[14] = static_cast<std::uint8_t>(n >> 8);
    id.data[15] = static_cast<std::uint8_t>(n);
    return id;
}

void fill(const hub::EventSender& tx, std::uint32_t count)
{
    const Uuid attacker = numbered(0xaa, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        switch (i % 3) {
        case 0:
            (void)tx.send(hub::event::Message{attacker, hub::msg::RoomCreated{numbered(0xbb, i), "flood " + std::to_string(i), 8}});
            break;
        case 1: {
            LobbyPlayer p;
            p.peer_id = numbered(0xcc, i);
            p.name = "bot " + std::to_string(i);
            p.avatar_id = "lords/01";
            (void)tx.send(hub::event::PeerHello{std::move(p)});
            break;
        }
        default: {
            hub::msg::PeerProfileUpdated update;
            update.profile_name = "attacker " + std::to_string(i);
            update.avatar_id = "lords/02";
            (void)tx.send(hub::event::Message{attacker, std::move(update)});
        }
        }
    }
}

void BM_PumpFlood(benchmark::State& state)
{
    const auto count = static_cast<std::uint32_t>(state.range(0));
    vt::test::TempDir dir;
    db::Db db = db::Db::open(dir.file("lobby.db")).value();
    std::uint64_t pushed_bytes = 0;
    std::uint64_t pushes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto [tx, rx] = hub::make_channel<hub::HubEvent>();
        fill(tx, count);
        tx.close();
        PumpContext ctx{SessionEvents([&](std::string, OrderedJson payload) {
                            pushed_bytes += payload_text(payload).size();
                            ++pushes;
                        }),
                        std::make_shared<StateCell>(), nullptr, db, std::make_shared<FatalCell>(),
                        numbered(0x11, 1), "Me", nullptr};
        state.ResumeTiming();
        run_event_pump(ctx, rx);
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
    state.counters["pushes"] = benchmark::Counter(static_cast<double>(pushes), benchmark::Counter::kAvgIterations);
    state.counters["pushed_bytes"] =
        benchmark::Counter(static_cast<double>(pushed_bytes), benchmark::Counter::kAvgIterations);
}

// The floor: the same events taken from the same channel and dropped, with no pump work.
void BM_ChannelDrainFloor(benchmark::State& state)
{
    const auto count = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto [tx, rx] = hub::make_channel<hub::HubEvent>();
        fill(tx, count);
        tx.close();
        state.ResumeTiming();
        for (auto batch = rx.recv_all(); !batch.empty(); batch = rx.recv_all())
            benchmark::DoNotOptimize(batch);
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}

// A line at the page's limit of Cyrillic text from `sender`, now.
hub::event::Message chat_line(const Uuid& sender, std::uint32_t n)
{
    hub::msg::Chat chat;
    for (std::size_t i = 0; i < 290 / 2; ++i)
        chat.text += "ж ";
    chat.text += std::to_string(n % 100'000);
    chat.ts_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    chat.from_name = "flood";
    return hub::event::Message{sender, std::move(chat)};
}

constexpr std::uint32_t HonestLines = 4;  // within the second sender's burst

// Runs the pump over `lines` (attacker's, then honest ones) and answers its wall time and the
// chat lines it pushed to the page.
std::pair<double, std::uint64_t> pump_chat(db::Db& db, std::uint32_t attacker_lines, std::uint32_t honest_lines)
{
    const Uuid attacker = numbered(0xaa, 0);
    const Uuid honest = numbered(0xab, 0);
    auto [tx, rx] = hub::make_channel<hub::HubEvent>();
    for (const Uuid* who : {&attacker, &honest}) {
        LobbyPlayer p;
        p.peer_id = *who;
        p.name = who == &attacker ? "flood" : "honest";
        (void)tx.send(hub::event::PeerHello{std::move(p)});
    }
    for (std::uint32_t i = 0; i < attacker_lines; ++i)
        (void)tx.send(chat_line(attacker, i));
    for (std::uint32_t i = 0; i < honest_lines; ++i)
        (void)tx.send(chat_line(honest, i));
    tx.close();
    std::uint64_t shown = 0;
    PumpContext ctx{SessionEvents([&](std::string name, OrderedJson payload) {
                        if (name == EventChat && payload.is_array())
                            shown += payload.size();
                        benchmark::DoNotOptimize(payload_text(payload));
                    }),
                    std::make_shared<StateCell>(), nullptr, db, std::make_shared<FatalCell>(), numbered(0x11, 1), "Me",
                    nullptr};
    const auto t0 = std::chrono::steady_clock::now();
    run_event_pump(ctx, rx);
    return {std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count(), shown};
}

void BM_ChatFlood(benchmark::State& state)
{
    const auto count = static_cast<std::uint32_t>(state.range(0));
    vt::test::TempDir dir;
    db::Db db = db::Db::open(dir.file("lobby.db")).value();
    double flood_us = 0, floor_us = 0;
    std::uint64_t shown = 0, dropped = 0, honest_short = 0;
    for (auto _ : state) {
        const auto [t, n] = pump_chat(db, count, HonestLines);
        state.PauseTiming();
        // The floor: only what passed, the attacker's burst and the honest lines.
        const std::uint32_t passed_attacker = static_cast<std::uint32_t>(n > HonestLines ? n - HonestLines : 0);
        const auto [f, fn] = pump_chat(db, passed_attacker, HonestLines);
        state.ResumeTiming();
        flood_us += t;
        floor_us += f;
        shown += n;
        dropped += count + HonestLines - n;
        if (fn != n)
            ++honest_short;  // the floor must show what the flood showed
    }
    const double runs = static_cast<double>(state.iterations());
    state.SetComplexityN(count);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
    state.counters["shown_lines"] = static_cast<double>(shown) / runs;
    state.counters["dropped_lines"] = static_cast<double>(dropped) / runs;
    state.counters["floor_ms"] = floor_us / runs / 1000;
    state.counters["us_per_dropped_line"] = dropped ? (flood_us - floor_us) / static_cast<double>(dropped) : 0;
    state.counters["floor_differs"] = static_cast<double>(honest_short);
}

BENCHMARK(BM_ChannelDrainFloor)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_PumpFlood)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ChatFlood)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
