/*
 * Checks how chat passes between the launcher and a running game through two files per role.
 * Outgoing lines are read by pump_outgoing, which keeps a byte offset and hands complete lines to
 * a Forward; lines for the game are appended by write_line, directly or through the ChatBridge.
 * Each open of the bridge gives a new generation, and a task started with an older one must stay
 * silent. Tasks run on the fixture's own thread, so tests wait on the bridge or on Sent, whose
 * lines are guarded by a mutex.
 */
#include "game/chat_spool.h"

#include "fs/temp_dir.h"
#include "game_standin/standin.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <mutex>
#include <thread>

namespace vt::game {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using chat_spool::Forward;

const hub::Uuid RoomA = hub::parse_uuid("11111111-2222-4333-8444-555555555555").value();
const hub::Uuid RoomB = hub::parse_uuid("99999999-2222-4333-8444-555555555555").value();

// What a bridge handed on, from any thread.
struct Sent {
    std::mutex mutex;
    std::vector<std::string> lines;  // "<role>:<text>" for a local test, "room:<text>" for a room

    // The callbacks hold this pointer, so the Sent must outlive every Forward made from it and the
    // tasks that carry one.
    Forward forward()
    {
        Forward f;
        f.local_line = [this](const GameChatLine& l) { add(l.role + ":" + l.text); };
        f.room_line = [this](const hub::Uuid& room, std::string text) {
            add((room == RoomA ? "A:" : "other:") + text);
        };
        return f;
    }
    void add(std::string s)
    {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(s));
    }
    bool any()
    {
        std::lock_guard lock(mutex);
        return !lines.empty();
    }
    // Empties the store as it reads, so each check sees just what came in since the one before.
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
};

class ChatSpool : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir_.path() / "save"); }
    ~ChatSpool() override
    {
        // Without the guard run() returns once no task is left, so the join waits for each started
        // task to finish. It has to happen before the members are destroyed, because the thread
        // uses them.
        work_.reset();
        thread_.join();
    }

    fs::path out(std::string_view role) const { return chat_spool::output_file(dir_.path(), role); }
    std::string in(std::string_view role) const { return test::read_file(chat_spool::input_file(dir_.path(), role)); }
    void append(std::string_view role, std::string_view bytes)
    {
        test::write_file(out(role), test::read_file(out(role)) + std::string(bytes));
    }

    // The input file's lines without their time field.
    std::vector<std::string> input_lines(std::string_view role) const
    {
        std::vector<std::string> out;
        const std::string text = in(role);
        std::size_t at = 0;
        for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
            const std::string line = text.substr(at, nl - at);
            const std::size_t tab = line.find('\t');
            EXPECT_NE(tab, std::string::npos);
            EXPECT_GT(std::stoull(line.substr(0, tab)), 1600000000000ull);
            out.push_back(line.substr(tab + 1));
        }
        return out;
    }

    // The task runs on thread_ and is detached, so nothing reports its end directly; tests see it
    // when the bridge no longer holds the generation.
    void start_task(const ChatSpoolTarget& target, GameExitFlag::Receiver exit, std::uint64_t generation)
    {
        boost::asio::co_spawn(ioc_,
                              chat_spool::run(bridge_, dir_.path(), target, std::move(exit), generation,
                                              sent_.forward(), 20ms),
                              boost::asio::detached);
    }

    test::TempDir dir_{"vt-spool"};
    std::shared_ptr<ChatBridge> bridge_ = std::make_shared<ChatBridge>();
    Sent sent_;
    boost::asio::io_context ioc_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(ioc_);
    // Declared last because it starts at once: ioc_ must exist by then and work_ must already hold
    // it, or run() could find nothing to do and return before a task is posted.
    std::thread thread_{[this] { ioc_.run(); }};
};

TEST_F(ChatSpool, PumpTakesCompleteLinesOnly)
{
    const Forward f = sent_.forward();
    const ChatSpoolTarget local = ChatSpoolTarget::local_test();
    std::uint64_t offset = 5;
    chat_spool::pump_outgoing(out("host"), "host", local, f, offset);
    EXPECT_EQ(offset, 5u) << "a missing file leaves the offset";

    offset = 0;
    struct Step {
        const char* what;
        std::string_view added;
        std::vector<std::string> forwarded;
    };
    // The steps build up one file and depend on their order: the third completes the line the
    // second began. Blank lines, even one holding just an ideographic space, forward nothing but
    // still move the offset, and each invalid byte becomes its own U+FFFD.
    const Step steps[] = {
        {"one line", "1\thello\n", {"host:hello"}},
        {"no LF yet", "2\tpart", {}},
        {"its LF arrives", "ial\n", {"host:partial"}},
        {"CR LF", "3\tcrlf\r\n", {"host:crlf"}},
        {"spaces around the text", "x\t  spaced out  \n", {"host:spaced out"}},
        {"no TAB: the whole line", "  whole line \n", {"host:whole line"}},
        {"only what follows the first TAB", "a\tb\tc\n", {"host:b\tc"}},
        {"blank texts are consumed", "4\t \t \n\n5\t\u3000\n", {}},
        {"invalid UTF-8", "6\tbad\xff\xfe!\n7\tnext\n", {"host:bad\uFFFD\uFFFD!", "host:next"}},
    };
    std::uint64_t size = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        append("host", s.added);
        size += s.added.size();
        chat_spool::pump_outgoing(out("host"), "host", local, f, offset);
        EXPECT_EQ(sent_.take(), s.forwarded);
        // After the second step the file has 14 bytes. The 6 of the unfinished line stay unread,
        // so the offset waits at 8 until the LF lets the whole line through.
        EXPECT_EQ(offset, s.what == std::string_view("no LF yet") ? size - 6 : size);
    }
    chat_spool::pump_outgoing(out("host"), "host", local, f, offset);
    EXPECT_TRUE(sent_.take().empty()) << "nothing new, nothing read";

    // The offset stands at 92 by now, past the end of this 8-byte file. A file shorter than the
    // offset is taken as a new one and read from 0.
    test::write_file(out("host"), "8\tfresh\n");  // replaced by a shorter file
    chat_spool::pump_outgoing(out("host"), "host", local, f, offset);
    EXPECT_EQ(sent_.take(), (std::vector<std::string>{"host:fresh"}));
    EXPECT_EQ(offset, 8u);

    const ChatSpoolTarget room = ChatSpoolTarget::room("client", RoomA);
    append("host", "9\tto the room\n");
    chat_spool::pump_outgoing(out("host"), "host", room, f, offset);
    EXPECT_EQ(sent_.take(), (std::vector<std::string>{"A:to the room"}));
}

TEST_F(ChatSpool, LinesIntoTheGameAreCleanedAndAppended)
{
    // Each control character becomes one space, however many bytes it takes: U+0085 is two bytes
    // and gives one. TAB and LF have to go because they separate the file's fields and lines. The
    // no-break space stays.
    const std::pair<std::string_view, std::string_view> cleaned[] = {
        {"a\tb\rc\nd", "a b c d"},
        {"\x7f\u0085\u009f|\u00a0", "   |\u00a0"},
        {"\u0001 keep", "  keep"},
        {"Привет", "Привет"},
    };
    for (auto [in, want] : cleaned)
        EXPECT_EQ(chat_spool::clean_text(in), want);

    ::testing::internal::CaptureStderr();
    chat_spool::write_line(dir_.path(), "host", "peer", "Ив\tан", "hi\nthere");
    chat_spool::write_line(dir_.path(), "host", "dm", "Бор", "");
    for (int i = 0; i < 100; ++i)
        chat_spool::write_line(dir_.path(), "host", "peer", "Ив", "line");
    EXPECT_EQ(input_lines("host").size(), 102u);
    EXPECT_EQ(input_lines("host")[0], "peer\tИв ан\thi there");
    EXPECT_EQ(input_lines("host")[1], "dm\tБор\t");
    // The log has a line a minute at most, however many lines went in.
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 1);

    // A folder in the file's place: the line is logged as lost.
    fs::create_directory(chat_spool::input_file(dir_.path(), "client"));
    ::testing::internal::CaptureStderr();
    chat_spool::write_line(dir_.path(), "client", "me", "x", "y");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[chat_spool] в игру: не записать "), std::string::npos);

    chat_spool::remove_files(dir_.path());  // a folder cannot be unlinked: ignored
    EXPECT_FALSE(fs::exists(chat_spool::input_file(dir_.path(), "host")));
}

TEST_F(ChatSpool, OpenCloseAndWhoGetsWhichLine)
{
    // Closed: nothing is written anywhere.
    bridge_->mirror_room_chat(RoomA, true, "me", "x");
    bridge_->letter("L");
    bridge_->local_room("n", "t");
    EXPECT_EQ(in("host") + in("client"), "");

    const std::uint64_t g1 = bridge_->open(dir_.path(), ChatSpoolTarget::room("client", RoomA));
    EXPECT_EQ(g1, 1u);
    bridge_->mirror_room_chat(RoomA, true, "Я", "own");
    bridge_->mirror_room_chat(RoomA, false, "Он", "other");
    bridge_->mirror_room_chat(RoomB, false, "Он", "another room");
    bridge_->local_room("n", "not in a network game");
    bridge_->letter("Письмо");
    EXPECT_EQ(input_lines("client"), (std::vector<std::string>{"me\tЯ\town", "peer\tОн\tother", "dm\tПисьмо\t"}));
    EXPECT_EQ(in("host"), "");

    const std::uint64_t g2 = bridge_->open(dir_.path(), ChatSpoolTarget::local_test());
    EXPECT_EQ(g2, 2u);
    bridge_->close(g1);  // an earlier generation: the bridge stays with the local test
    EXPECT_TRUE(bridge_->holds(g2));
    bridge_->mirror_room_chat(RoomA, false, "Он", "no room in a local test");
    // One line reaches both games from opposite sides: "me" in the host's file, "peer" in the
    // client's. The letter after it goes to the host alone, so the chat is still the client's last
    // line.
    bridge_->local_room("Dev", "hello both");
    bridge_->letter("L");
    EXPECT_EQ(input_lines("host"), (std::vector<std::string>{"me\tDev\thello both", "dm\tL\t"}));
    EXPECT_EQ(input_lines("client").back(), "peer\tDev\thello both");

    bridge_->close(g2);
    EXPECT_FALSE(bridge_->holds(g2));
    bridge_->letter("after");
    EXPECT_EQ(input_lines("host").size(), 2u);
}

TEST_F(ChatSpool, TaskReadsOnceMoreAfterTheEndThenCloses)
{
    // Both lines are on disk before the task starts and the game is already over, so they arrive
    // only if the task still reads after the end. It reads the client's file too, though the
    // target's role is host.
    append("host", "1\tlast words\n");
    append("client", "1\tfrom the client\n");
    auto [sender, receiver] = GameExitFlag::make();
    sender.set_ended();  // already over at the first pass
    const std::uint64_t g = bridge_->open(dir_.path(), ChatSpoolTarget::room("host", RoomA));
    start_task(ChatSpoolTarget::room("host", RoomA), receiver, g);
    // The bridge closes after the last read, so once it lets go of g the lines are complete and
    // need no further wait.
    ASSERT_TRUE(test::wait_until([&] { return !bridge_->holds(g); }));
    EXPECT_EQ(sent_.take(), (std::vector<std::string>{"A:last words", "A:from the client"}));
}

// A task whose bridge a later start took over forwards nothing more: the recreated files carry
// the newer game's lines. It still ends when its own game does, and leaves the newer bridge open.
TEST_F(ChatSpool, AnOlderTaskForwardsNothingOnceTakenOver)
{
    auto [old_sender, old_receiver] = GameExitFlag::make();
    const std::uint64_t g1 = bridge_->open(dir_.path(), ChatSpoolTarget::room("host", RoomA));
    start_task(ChatSpoolTarget::room("host", RoomA), old_receiver, g1);
    append("host", "1\tfirst game\n");
    // The first line must be through before the files are removed, or it could vanish with them.
    ASSERT_TRUE(test::wait_until([&] { return sent_.any(); }));
    EXPECT_EQ(sent_.take(), (std::vector<std::string>{"A:first game"}));

    // The next start removes the files and opens a new generation with its own task.
    chat_spool::remove_files(dir_.path());
    auto [new_sender, new_receiver] = GameExitFlag::make();
    // The bridge moves to g2 before the new line is written; in the other order the old task could
    // still send that line to the room.
    const std::uint64_t g2 = bridge_->open(dir_.path(), ChatSpoolTarget::local_test());
    start_task(ChatSpoolTarget::local_test(), new_receiver, g2);
    append("host", "2\tsecond game\n");
    ASSERT_TRUE(test::wait_until([&] { return sent_.any(); }));
    // A duplicate from the old task would show up as "A:second game"; the pause gives it time to
    // arrive before the lines are taken.
    std::this_thread::sleep_for(100ms);  // several passes of both tasks
    EXPECT_EQ(sent_.take(), (std::vector<std::string>{"host:second game"}));

    old_sender.set_ended();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(bridge_->holds(g2));
    EXPECT_TRUE(old_receiver.ended());

    // Ends the second task too, so that the fixture's join can return.
    new_sender.set_ended();
    EXPECT_TRUE(test::wait_until([&] { return !bridge_->holds(g2); }));
}

}  // namespace
}  // namespace vt::game
