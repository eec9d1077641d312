// The hub-backed commands through the dispatcher against the loopback hub: private messages,
// relations and friend counts, notes and peer profiles, each with a hub that answers, one that
// refuses, one that stays silent and a stopped lobby service.

#include "server_fixture.h"

#include "profile/store.h"

namespace vt::cmds::test {
namespace {

using nlohmann::json;

// Appears in two roles below: as the tail of a log line where a command falls back to local data,
// and as the error itself for notes, which have no fallback.
constexpr const char* NotRunning = "net service not running — call lobby_start first";

// Inherits the fixture's constructors so that a derived fixture can pass its own wait limit. The
// row helpers go straight to the database, which lets a test prepare or check local data without
// relying on the commands under test.
class HubCommands : public ServerFixture {
protected:
    using ServerFixture::ServerFixture;

    std::vector<db::StoredPrivateMessage> private_rows(const std::string& owner)
    {
        return h_.state->db.with([&](db::Connection& c) { return db::chat_private_all(c, owner); }).value();
    }

    // Timestamps run from first to first + count - 1, and even ones are marked as sent by the
    // owner. With first 1 and count 205 the rows are m1 to m205, m1 from the peer and m2 from the
    // owner. A failed ASSERT here leaves this helper but does not stop the calling test.
    void add_private_rows(const std::string& owner, const std::string& peer, std::int64_t first, std::int64_t count)
    {
        ASSERT_TRUE(h_.state->db.with([&](db::Connection& c) -> Result<void> {
            for (std::int64_t ts = first; ts < first + count; ++ts)
                if (auto r = db::chat_private_insert(c, owner, peer, ts % 2 == 0, "m" + std::to_string(ts), ts); !r)
                    return r;
            return {};
        }));
    }

    // Runs a command with standard error captured: its answer and what it logged.
    std::pair<std::string, std::string> logged(const std::string& name, const json& args)
    {
        // The capture covers the whole process and can't be nested. The answer is awaited before
        // the capture ends, so lines logged before answering are included.
        testing::internal::CaptureStderr();
        std::string answer = h_.text(name, args);
        return {answer, testing::internal::GetCapturedStderr()};
    }
};

// Scripts return one of three things: this success, an RpcReply with false and an error text for a
// refusal, or nullopt for silence, which the command sees as a timeout.
std::optional<RpcReply> ok(json data) { return RpcReply{true, std::move(data), ""}; }

TEST_F(HubCommands, SendingAPrivateMessage)
{
    const std::string rule = "error: message must be 1..=600 bytes";
    // Each letter takes two bytes in UTF-8, so 300 of them make exactly the 600 allowed. One more
    // "x" gives 601 and is refused, which shows that bytes are counted, not characters.
    std::string letters;
    for (int i = 0; i < 300; ++i)
        letters += "ж";
    // Blank text is trimmed to zero bytes and breaks the same rule as text that is too long.
    EXPECT_EQ(h_.text("lobby_send_private", {{"toName", "Bo"}, {"text", " \t "}}), rule);
    EXPECT_EQ(h_.text("lobby_send_private", {{"toName", "Bo"}, {"text", letters + "x"}}), rule);
    // A valid text gets past the length check and fails on the missing lobby, so the two refusals
    // above also show that length is checked first.
    EXPECT_EQ(h_.text("lobby_send_private", {{"toName", "Bo"}, {"text", "hi"}}), "error: не в лобби");

    script_hub([](const Rpc& rpc) -> std::optional<RpcReply> {
        if (rpc.method != "dm_send")
            return rpc.method == "profile_get" ? ok(json::object()) : std::nullopt;
        const std::string text = rpc.params.value("text", "");
        if (text == "refused")
            return RpcReply{false, nullptr, "получатель не найден"};
        if (text == "silent")
            return std::nullopt;
        // Two forms of an unusable time, a missing field and a zero, which must both lead to the
        // local clock.
        if (text == "no time" || text == "zero time")
            return ok(text == "no time" ? json::object() : json{{"ts_ms", 0}});
        return ok({{"ts_ms", 1234}});
    });
    enter_lobby("Ann");
    // The exact own name is refused, while " ann" in the next call is accepted: neither case nor
    // spaces are evened out before comparing.
    EXPECT_EQ(h_.text("lobby_send_private", {{"toName", "Ann"}, {"text", "hi"}}), "error: самому себе писать нельзя");

    // The raw text is 603 bytes, yet it passes because the limit applies after trimming. The peer
    // name is not trimmed: it is answered, sent and stored with its space. The ordered JSON
    // matters since the answer is compared as text, key order included.
    EXPECT_EQ(h_.text("lobby_send_private",
                      {{"toName", " ann"}, {"text", "  " + letters + " "}, {"roomId", "r-1"}, {"roomTitle", "Зал"}}),
              nlohmann::ordered_json({{"peer", " ann"}, {"peer_id", "00000000-0000-0000-0000-000000000000"},
                                      {"from_self", true}, {"text", letters}, {"ts_ms", 1234}, {"peer_avatar_id", ""},
                                      {"room_id", "r-1"}, {"room_title", "Зал"}})
                  .dump());
    ASSERT_EQ(rpcs("dm_send").size(), 1u);
    EXPECT_EQ(rpcs("dm_send")[0].params,
              json({{"from", "Ann"}, {"to", " ann"}, {"text", letters}, {"room_id", "r-1"}, {"room_title", "Зал"}}));

    // No usable time from the hub: the local clock, strictly rising, so both are kept.
    auto first = h_.call("lobby_send_private", {{"toName", "Cy"}, {"text", "no time"}});
    // A null roomId counts as absent and comes back as an empty room_id.
    auto second = h_.call("lobby_send_private", {{"toName", "Cy"}, {"text", "zero time"}, {"roomId", nullptr}});
    // Each result is checked twice, for a known command and for success, before value() is used on
    // it.
    ASSERT_TRUE(first && *first && second && *second);
    // The bound is far above the scripted 1234, so the time can't have come from the hub.
    EXPECT_GT(first->value()["ts_ms"].get<std::int64_t>(), 1'600'000'000'000);
    EXPECT_GT(second->value()["ts_ms"], first->value()["ts_ms"]);
    EXPECT_EQ(second->value()["room_id"], "");

    // The hub's refusal is the answer, and nothing is kept for a later upload.
    EXPECT_EQ(logged("lobby_send_private", {{"toName", "Dee"}, {"text", "refused"}}),
              std::make_pair(std::string("error: получатель не найден"), std::string()));

    // A silent hub: kept locally and reported as sent.
    auto [deferred, log] = logged("lobby_send_private", {{"toName", "Eve"}, {"text", "silent"}});
    // The message's time comes from the local clock here, so just the start of the answer can be
    // compared.
    EXPECT_TRUE(deferred.starts_with(R"({"peer":"Eve",)")) << deferred;
    EXPECT_EQ(log, "[rpc] dm_send deferred to local cache: сервер не ответил (таймаут)\n");

    std::vector<std::pair<std::string, std::string>> stored;
    for (const auto& r : private_rows("Ann"))
        stored.emplace_back(r.peer, r.text);
    // Messages the hub accepted and the one it left unanswered are both here; the refused one to
    // Dee is not.
    EXPECT_EQ(stored, (std::vector<std::pair<std::string, std::string>>{
                          {" ann", letters}, {"Cy", "no time"}, {"Cy", "zero time"}, {"Eve", "silent"}}));

    // Where the message is kept only locally, a failed write is the answer.
    ASSERT_TRUE(h_.state->db.with([](db::Connection& c) { c.exec("DROP TABLE chat_private"); }));
    // The text "silent" is needed to reach the local-only path. The table is gone from here on, so
    // this check has to stay last.
    EXPECT_EQ(h_.text("lobby_send_private", {{"toName", "Eve"}, {"text", "silent"}}),
              "error: no such table: chat_private");
}

TEST_F(HubCommands, HistoryAndDialogsFromTheHubOrTheLocalTable)
{
    // 205 rows are five more than one page, so the local history should lose m1 to m5 and begin
    // with m6, which is even and therefore from the owner. The single later row for Cy tests the
    // order of dialogs.
    add_private_rows("Ann", "Bo", 1, 205);
    add_private_rows("Ann", "Cy", 500, 1);

    auto [local, log] = logged("get_private_history", {{"owner", "Ann"}, {"peer", "Bo"}});
    const json rows = json::parse(local);
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_EQ(rows.front(), json({{"from_self", true}, {"text", "m6"}, {"ts_ms", 6}}));
    EXPECT_EQ(rows.back()["ts_ms"], 205);
    EXPECT_EQ(log, std::string("[rpc] dm_history fallback to local: ") + NotRunning + "\n");
    // One entry per peer, latest first: Cy at 500 comes before Bo at 205, although Bo's rows were
    // added earlier.
    EXPECT_EQ(logged("list_private_dialogs", {{"owner", "Ann"}}),
              std::make_pair(std::string(R"([{"peer":"Cy","last_ts_ms":500},{"peer":"Bo","last_ts_ms":205}])"),
                             std::string("[rpc] dm_dialogs fallback to local: ") + NotRunning + "\n"));

    script_hub([](const Rpc& rpc) -> std::optional<RpcReply> {
        // The list mixes good and broken entries: a sender with odd spacing and case, a fractional
        // time with no sender or text, a normal message, and a bare number.
        if (rpc.method == "dm_history" && rpc.params.value("peer", "") == "Bo")
            return ok({{"msgs", json::array({json{{"from", " A N\tN "}, {"ts_ms", 5}, {"text", "a"}},
                                              json{{"ts_ms", 2.5}}, json{{"from", "Bo"}, {"text", "c"}, {"ts_ms", 7}},
                                              7})}});
        if (rpc.method == "dm_history")
            return ok(json::object());
        if (rpc.method == "dm_dialogs")
            return ok({{"dialogs", json::array({json{{"peer", "X"}, {"last_ts_ms", 9}}, json{{"last_ts_ms", "9"}}})}});
        return rpc.method == "profile_get" ? ok(json::object()) : std::nullopt;
    });
    enter_lobby("Host");
    // " A N\tN " is recognised as the owner "ann", so whitespace and case are ignored in this
    // comparison. Broken entries are kept with defaults, not dropped: 2.5 is no whole number and
    // becomes 0, and the bare 7 becomes an empty message from the peer.
    EXPECT_EQ(h_.text("get_private_history", {{"owner", "ann"}, {"peer", "Bo"}}),
              R"([{"from_self":true,"text":"a","ts_ms":5},{"from_self":false,"text":"","ts_ms":0},)"
              R"({"from_self":false,"text":"c","ts_ms":7},{"from_self":false,"text":"","ts_ms":0}])");
    // The local table does hold a row for Cy, but a successful hub answer without msgs means an
    // empty history; local rows are not mixed in.
    EXPECT_EQ(h_.text("get_private_history", {{"owner", "Ann"}, {"peer", "Cy"}}), "[]");
    // A time given as the string "9" is not converted and becomes 0, and a missing peer becomes an
    // empty name.
    EXPECT_EQ(h_.text("list_private_dialogs", {{"owner", "Ann"}}),
              R"([{"peer":"X","last_ts_ms":9},{"peer":"","last_ts_ms":0}])");
}

TEST_F(HubCommands, UploadingTheLocalCopyInBatches)
{
    // 450 rows make batches of 200, 200 and 50.
    add_private_rows("Ann", "Bo", 1, 450);
    EXPECT_EQ(logged("sync_private_to_server", {{"owner", "Ann"}}),
              std::make_pair(std::string("0"), std::string("[rpc] dm_import deferred: ") + NotRunning + "\n"));

    // The count runs on across both uploads: calls 1 and 2 belong to the first, 3 to 5 to the
    // retry. The refusal therefore hits the second batch of the first upload.
    std::atomic<int> batch{0};
    std::atomic<bool> second_fails{true};
    script_hub([&](const Rpc& rpc) -> std::optional<RpcReply> {
        if (rpc.method != "dm_import")
            return rpc.method == "profile_get" ? ok(json::object()) : std::nullopt;
        if (++batch == 2 && second_fails)
            return RpcReply{false, nullptr, "перегружен"};
        return ok({{"imported", rpc.params["msgs"].size()}});
    });
    enter_lobby("Host");
    // An owner without rows gets 0 and no request is sent at all, as the next check confirms.
    EXPECT_EQ(h_.text("sync_private_to_server", {{"owner", "Nobody"}}), "0");
    EXPECT_TRUE(rpcs("dm_import").empty());

    // The first batch counts for 200, the second is refused and the upload stops there, so the
    // last 50 rows are not tried. The partial sum is still a successful answer, and the reason
    // goes to the log.
    EXPECT_EQ(logged("sync_private_to_server", {{"owner", "Ann"}}),
              std::make_pair(std::string("200"), std::string("[rpc] dm_import deferred: перегружен\n")));
    second_fails = false;
    // The retry starts again from the first row and sends the accepted 200 once more, so the sum
    // is 200 + 200 + 50.
    EXPECT_EQ(h_.text("sync_private_to_server", {{"owner", "Ann"}}), "450");

    auto sent = rpcs("dm_import");
    ASSERT_EQ(sent.size(), 5u);
    std::vector<std::size_t> sizes;
    for (const auto& r : sent)
        sizes.push_back(r.params["msgs"].size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{200, 200, 200, 200, 50}));
    // Index 2 is the first batch of the retry. m1 is odd, so it goes from Bo to Ann, and m2 goes
    // the other way: the stored owner-side flag is turned back into sender and receiver.
    EXPECT_EQ(sent[2].params["msgs"][0], json({{"from", "Bo"}, {"to", "Ann"}, {"text", "m1"}, {"ts_ms", 1}}));
    EXPECT_EQ(sent[2].params["msgs"][1], json({{"from", "Ann"}, {"to", "Bo"}, {"text", "m2"}, {"ts_ms", 2}}));
    EXPECT_EQ(sent[3].params["msgs"][0]["ts_ms"], 201);
    // The last batch starts at timestamp 401, so index 49 is 450, the final row; nothing is
    // skipped between batches.
    EXPECT_EQ(sent[4].params["msgs"][49]["ts_ms"], 450);
}

TEST_F(HubCommands, RelationsAndFriendCounts)
{
    struct Case {
        std::string peer, kind, want;
    };
    // The kind is checked before the peer, as the first row breaks both rules and reports the
    // kind. Kinds are case-sensitive, and "blacklist" is a key in the answer, not a kind. The wide
    // space U+3000 also counts as blank.
    const std::vector<Case> refused{
        {"", "Friend", "error: unknown relation kind: Friend"},
        {"Bo", "blacklist", "error: unknown relation kind: blacklist"},
        {"", "friend", "error: invalid peer"},
        {" \u3000", "black", "error: invalid peer"},
        {"Ann", "friend", "error: invalid peer"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.peer + "/" + c.kind);
        EXPECT_EQ(h_.text("set_relation", {{"owner", "Ann"}, {"peer", c.peer}, {"kind", c.kind}, {"on", true}}), c.want);
    }

    // The hub is out of reach: the change is made locally and logged.
    const json bo_friend = {{"owner", "Ann"}, {"peer", "Bo"}, {"kind", "friend"}, {"on", true}};
    EXPECT_EQ(logged("set_relation", bo_friend),
              std::make_pair(std::string("null"),
                             std::string("[rpc] relation_set not synced to server: ") + NotRunning + "\n"));
    // Adding the same relation again succeeds and must leave one entry: Bo is listed once below
    // and adds one to the count for this owner.
    EXPECT_EQ(h_.text("set_relation", bo_friend), "null");
    // With a leading space the name differs from the owner's, so the own-name rule doesn't apply
    // and it is stored as given.
    EXPECT_EQ(h_.text("set_relation", {{"owner", "Ann"}, {"peer", " Ann"}, {"kind", "black"}, {"on", true}}), "null");
    // A second owner with the same friend raises Bo's count to 2, since the count is of owners who
    // befriended the peer.
    EXPECT_EQ(h_.text("set_relation", {{"owner", "Cy"}, {"peer", "Bo"}, {"kind", "friend"}, {"on", true}}), "null");
    // Removing a relation that was never there is a success, not an error.
    EXPECT_EQ(h_.text("set_relation", {{"owner", "Ann"}, {"peer", "Nobody"}, {"kind", "black"}, {"on", false}}), "null");
    EXPECT_EQ(logged("get_relations", {{"owner", "Ann"}}),
              std::make_pair(std::string(R"({"friends":["Bo"],"blacklist":[" Ann"]})"),
                             std::string("[rpc] relations_get fallback to local: ") + NotRunning + "\n"));
    EXPECT_EQ(logged("get_friend_count", {{"peer", "Bo"}}),
              std::make_pair(std::string("2"), std::string("[rpc] friend_count fallback to local: ") + NotRunning + "\n"));

    script_hub([](const Rpc& rpc) -> std::optional<RpcReply> {
        if (rpc.method == "relation_set")
            return ok(nullptr);
        // The number among the friends is skipped and the missing blacklist becomes an empty list,
        // while the valid names keep their order.
        if (rpc.method == "relations_get")
            return ok({{"friends", json::array({"X", 3, "Y"})}});
        if (rpc.method == "friend_count") {
            const std::string peer = rpc.params.value("peer", "");
            return ok({{"count", peer == "a" ? json(3.0) : peer == "b" ? json(-2) : json(18446744073709551615ull)}});
        }
        return rpc.method == "profile_get" ? ok(json::object()) : std::nullopt;
    });
    enter_lobby("Host");
    EXPECT_EQ(h_.text("get_relations", {{"owner", "Ann"}}), R"({"friends":["X","Y"],"blacklist":[]})");
    // A floating 3.0 is not taken as an integer and gives 0. A negative count passes unchanged.
    // 18446744073709551615 is the largest unsigned 64-bit value, does not fit a signed one, and
    // gives 0.
    for (const auto& [peer, want] : std::vector<std::pair<std::string, std::string>>{{"a", "0"}, {"b", "-2"}, {"c", "0"}})
        EXPECT_EQ(h_.text("get_friend_count", {{"peer", peer}}), want) << peer;

    EXPECT_EQ(logged("set_relation", {{"owner", "Ann"}, {"peer", "Bo"}, {"kind", "black"}, {"on", true}}),
              std::make_pair(std::string("null"), std::string()));
    // Looks at the raw frames of the newest connection, because the parsed form would hide the
    // layout. The text pins the parameters without spaces and with their keys in alphabetical
    // order.
    const auto frames = hub_.frames(hub_.client_count() - 1);
    auto sent = std::find_if(frames.begin(), frames.end(),
                             [](const auto& f) { return f.text.find("\"relation_set\"") != std::string::npos; });
    ASSERT_NE(sent, frames.end());
    EXPECT_NE(sent->text.find(R"("params":{"kind":"black","on":true,"owner":"Ann","peer":"Bo"})"), std::string::npos)
        << sent->text;

    // A change that cannot be stored is not offered to the hub.
    ASSERT_TRUE(h_.state->db.with([](db::Connection& c) { c.exec("DROP TABLE relations"); }));
    // The local write comes first and its failure ends the command. The count stays at 1, from the
    // change to "black" above; the earlier changes were made before the hub was reachable.
    EXPECT_EQ(h_.text("set_relation", bo_friend), "error: no such table: relations");
    EXPECT_EQ(rpcs("relation_set").size(), 1u);
}

TEST_F(HubCommands, NotesAndPeerProfiles)
{
    // Gives the local fallback a profile to find, both while the service is stopped and later when
    // the hub answers null for this name.
    ASSERT_TRUE(h_.state->db.with([](db::Connection& c) { return profile::profile_by_name_or_create(c, "Ann", {}); }));
    EXPECT_EQ(h_.text("get_note", {{"owner", "Host"}, {"peer", "p"}}), std::string("error: ") + NotRunning);
    EXPECT_EQ(h_.text("put_note", {{"owner", "Host"}, {"peer", "p"}, {"text", "t"}}), std::string("error: ") + NotRunning);
    // The local lookup ignores case but not spaces: "ANN" finds Ann, " Ann" finds nobody. The id
    // other than 0 marks a stored profile, as those built from hub data carry 0.
    auto [local, log] = logged("get_peer_profile", {{"name", "ANN"}});
    EXPECT_EQ(json::parse(local)["name"], "Ann");
    EXPECT_NE(json::parse(local)["id"], 0);
    EXPECT_EQ(log, std::string("[rpc] get_peer_profile fallback to local: ") + NotRunning + "\n");
    EXPECT_EQ(h_.text("get_peer_profile", {{"name", " Ann"}}), "null");

    script_hub([](const Rpc& rpc) -> std::optional<RpcReply> {
        const std::string peer = rpc.params.value("peer", "");
        // p1 has a note, p2 lacks the text field, p3 holds a number in it, and other peers get
        // silence. The middle two must read as an empty note, the last as an error.
        if (rpc.method == "note_get")
            return peer == "p1" ? ok({{"text", "заметка"}}) : peer == "p2" ? ok(json::object())
                                : peer == "p3" ? ok({{"text", 5}})
                                               : std::nullopt;
        if (rpc.method == "note_put")
            return ok({{"whatever", 1}});
        if (rpc.method != "profile_get")
            return std::nullopt;
        const std::string name = rpc.params.value("name", "");
        // Values chosen for conversion: 1999 ms becomes 1 second, and 4294967297, which is 2^32 +
        // 1, keeps its low 32 bits and becomes 1. The name from the hub replaces the one asked
        // for.
        if (name == "P1")
            return ok({{"profile",
                        {{"updated_ms", 1999}, {"land_name", "Удел"}, {"avatar_id", "lords/03"}, {"flag_color1", 4294967297},
                         {"flag_color2", 2}, {"flag_sign", 3}, {"difficulty", 4}, {"name", "P1-hub"}}}});
        // -1999 ms becomes -1, not -2, because the division drops the fraction towards zero. An
        // empty name is replaced by the one asked for, and a land name that is not a string
        // becomes empty.
        if (name == "P2")
            return ok({{"profile", {{"updated_ms", -1999}, {"name", ""}, {"land_name", 7}}}});
        // A profile that is present but not an object still gives a profile, with defaults and the
        // name asked for.
        if (name == "P3")
            return ok({{"profile", true}});
        // Null means that the hub has no such profile. The local one is then used without a log
        // line, since the hub did answer.
        if (name == "Ann")
            return ok({{"profile", nullptr}});
        return ok(json::object());
    });
    enter_lobby("Host");
    EXPECT_EQ(h_.text("get_note", {{"owner", "Host"}, {"peer", "p1"}}), "\"заметка\"");
    EXPECT_EQ(h_.text("get_note", {{"owner", "Host"}, {"peer", "p2"}}), "\"\"");
    EXPECT_EQ(h_.text("get_note", {{"owner", "Host"}, {"peer", "p3"}}), "\"\"");
    EXPECT_EQ(h_.text("get_note", {{"owner", "Host"}, {"peer", "silent"}}), "error: сервер не ответил (таймаут)");
    // An empty text is a valid note and is sent as it is. The data in the hub's reply is ignored
    // and the answer is null.
    EXPECT_EQ(h_.text("put_note", {{"owner", "Host"}, {"peer", "p1"}, {"text", ""}}), "null");
    ASSERT_EQ(rpcs("note_put").size(), 1u);
    EXPECT_EQ(rpcs("note_put")[0].params, json({{"owner", "Host"}, {"peer", "p1"}, {"text", ""}}));

    EXPECT_EQ(h_.text("get_peer_profile", {{"name", "P1"}}),
              R"({"id":0,"name":"P1-hub","landName":"Удел","avatarId":"lords/03","flagColor1":1,"flagColor2":2,)"
              R"("flagSign":3,"difficulty":4,"email":null,"createdAt":1,"updatedAt":1})");
    EXPECT_EQ(h_.text("get_peer_profile", {{"name", "P2"}}),
              R"({"id":0,"name":"P2","landName":"","avatarId":"","flagColor1":0,"flagColor2":0,)"
              R"("flagSign":0,"difficulty":0,"email":null,"createdAt":-1,"updatedAt":-1})");
    EXPECT_EQ(json::parse(h_.text("get_peer_profile", {{"name", "P3"}}))["name"], "P3");
    EXPECT_EQ(logged("get_peer_profile", {{"name", "Ann"}}).second, "");
    EXPECT_EQ(json::parse(h_.text("get_peer_profile", {{"name", "Ann"}}))["name"], "Ann");
    // Neither the hub nor the local table knows this name, so the answer is null, not an error.
    EXPECT_EQ(h_.text("get_peer_profile", {{"name", "Zed"}}), "null");
}

// A hub that answers every request it is asked: the launcher's own wait for it, so that a slow
// machine is never read as a silent hub.
class AnsweringHub : public HubCommands {
protected:
    AnsweringHub() : HubCommands(HubRpcLimit) {}
};

// Other players' texts that come in request results are cut with the limits of the frames
// that carry them: a profile as a hello, a private history as pushed messages, at most a page.
TEST_F(AnsweringHub, OtherPlayersTextsInRequestResultsAreCutToTheirLimits)
{
    // One byte per letter, so the sizes below are the byte limits themselves.
    const std::string huge(100000, 'z');
    script_hub([&](const Rpc& rpc) -> std::optional<RpcReply> {
        if (rpc.method == "dm_history") {
            json msgs = json::array();
            // 250 messages exceed the page of 200. The long text sits in the last one, index 249,
            // so it survives the page cut and its own shortening can be seen.
            for (int i = 0; i < 250; ++i)
                msgs.push_back({{"from", "Bo"}, {"ts_ms", i}, {"text", i == 249 ? huge : "m"}});
            return ok({{"msgs", msgs}});
        }
        if (rpc.method == "profile_get" && rpc.params.value("name", "") == "Bo")
            return ok({{"profile", {{"name", huge}, {"land_name", huge}, {"avatar_id", huge}, {"updated_ms", 1000}}}});
        return rpc.method == "profile_get" ? ok(json::object()) : std::nullopt;
    });
    enter_lobby("Host");
    const json history = json::parse(h_.text("get_private_history", {{"owner", "Host"}, {"peer", "Bo"}}));
    ASSERT_EQ(history.size(), 200u);
    // The oldest are dropped: 250 - 200 leaves index 50 as the first.
    EXPECT_EQ(history.front()["ts_ms"], 50);
    EXPECT_EQ(history.back()["text"].get<std::string>().size(), 600u);

    const json profile = json::parse(h_.text("get_peer_profile", {{"name", "Bo"}}));
    // Each field has its own limit, so the same long input comes back at three different lengths.
    EXPECT_EQ(profile["name"].get<std::string>().size(), 32u);
    EXPECT_EQ(profile["landName"].get<std::string>().size(), 20u);
    EXPECT_EQ(profile["avatarId"].get<std::string>().size(), 64u);
}

}  // namespace
}  // namespace vt::cmds::test
