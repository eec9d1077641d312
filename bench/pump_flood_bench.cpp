// One hostile peer's flood through the lobby's event pump: N messages (a third room_created
// under fresh room ids from one sender, a third hellos under fresh peer ids, a third profile
// updates of one sender) waiting in the channel, then the channel's end; the pump applies
// them and pushes the lists, whose JSON text the sink writes as the shell would. Reports the
// time per message and the bytes pushed; Google Benchmark fits the growth (BigO) over
// N = 1,250 to 10,000, which must be linear (N) for the flood to cost what its frames cost.
// The floor beside it takes the same events from the same channel and drops them.

#include "db/db.h"
#include "net/lobby/event_pump.h"
#include "net/lobby/payloads.h"

#include "fs/temp_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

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

BENCHMARK(BM_ChannelDrainFloor)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_PumpFlood)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
