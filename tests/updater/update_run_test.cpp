// The update run against the loopback update server: the whole event sequence of each case,
// what lands on disk (and what does not), and what was asked of the server.

#include "update_fixture.h"

#include "game_standin/standin.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace vt::updater {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::names_in;
using test::read_file;
using test::write_file;

using UpdateRun = UpdateFixture;

// Repeatable content, so a test can build the expected bytes again instead of keeping them. The
// pattern repeats every 256 bytes, and i / 4096 shifts it by one per 4096-byte block, which makes
// swapped or repeated blocks show: with seed 1, byte 0 is 1, byte 1 is 32 and byte 4096 is 2.
std::string bytes_of(std::size_t n, char seed)
{
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(seed + i * 31 + i / 4096);
    return out;
}

TEST_F(UpdateRun, DevMarkerSkipsEverythingWithoutARequest)
{
    fs::create_directories(root_ / ".devnoupdate");  // a folder counts as well
    testing::internal::CaptureStderr();
    auto r = run();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r.value(), "dev-skip");
    // The skip still ends in "done", but without "launcher_ok": the marker is looked at before the
    // launcher step.
    EXPECT_EQ(events(), (std::vector{ev("check"), ev("done")}));
    EXPECT_NE(log.find("[updater] .devnoupdate present — skipping update (dev machine)\n"), std::string::npos);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(fs::exists(root_ / ".applied_manifest"));
}

TEST_F(UpdateRun, CurrentInstallationRewritesTheAppliedVersionOnly)
{
    launcher_current();
    write_file(root_ / "a.txt", "alpha");
    server_.publish_manifest("1.2.3", {{"a.txt", "alpha"}}, key_);
    // The old value has a line feed and the new one has none, so the check below shows the file is
    // replaced whole.
    write_file(root_ / ".applied_manifest", "1.0\n");

    auto r = run();
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r.value(), "1.2.3");
    // Nothing differs, so there is no "download" and "done" carries 0 of 0.
    EXPECT_EQ(events(), (std::vector{ev("check"), ev("launcher_ok"), ev("done")}));
    EXPECT_EQ(read_file(root_ / ".applied_manifest"), "1.2.3");
    // The order matters: the launcher step finishes before the manifest is asked for, and each
    // document is fetched before its signature.
    EXPECT_EQ(server_.targets(), (std::vector<std::string>{"/updates/launcher.json", "/updates/launcher.json.sig",
                                                           "/updates/manifest.json", "/updates/manifest.json.sig"}));
    // The updater's requests carry its user agent and nothing asks for a compressed body.
    for (const auto& req : server_.requests()) {
        EXPECT_EQ(test::header_of(req, "User-Agent"), "vormu-lobby-updater");
        EXPECT_EQ(test::header_of(req, "Accept-Encoding"), "");
    }
}

TEST_F(UpdateRun, DownloadsWhatDiffersInManifestOrderWithModesAndFolders)
{
    launcher_current();
    ::umask(022);
    write_file(root_ / "same.txt", "same");
    // The mode set next, 0604, is one that umask 022 can't produce from 0666 or 0777, so finding
    // it later proves it was carried over from the old file.
    write_file(root_ / "changed.dat", "old");
    ::chmod((root_ / "changed.dat").c_str(), 0604);
    // The third string, where given, is the path the server offers the content under. The
    // manifest's own spelling may differ from it: a/./b.txt is requested as a/b.txt.
    server_.publish_manifest("2.0", {{"same.txt", "same"},
                                     {"changed.dat", "new content"},
                                     {"deep\\er/new.txt", "fresh"},
                                     {"a/./b.txt", "b", "a/b.txt"},
                                     {"code/Wex/Vormu.exe", "game"},
                                     {"moved.bin", "moved", "elsewhere/moved.bin"}},
                             key_);
    // Served elsewhere: the request follows the redirect.
    test::UpdateServer::Answer redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", "/updates/files/elsewhere/moved.bin"}};
    // Replaces the answer after the manifest is signed, so the digest still describes "moved"
    // while this path only redirects.
    server_.put("/updates/files/moved.bin", redirect);

    auto r = run();
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r.value(), "2.0");
    // The total counts files to fetch, not manifest entries: six entries less same.txt makes 5.
    // The index starts at 0 and reaches 5 only with "done". Events keep the manifest's spelling,
    // backslash included, while disk paths and URLs use the normalised one.
    EXPECT_EQ(events(), (std::vector{ev("check"), ev("launcher_ok"), ev("download", 0, 5, "changed.dat", 0, 11),
                                     ev("download", 1, 5, "deep\\er/new.txt", 0, 5), ev("download", 2, 5, "a/./b.txt", 0, 1),
                                     ev("download", 3, 5, "code/Wex/Vormu.exe", 0, 4), ev("download", 4, 5, "moved.bin", 0, 5),
                                     ev("done", 5, 5)}));
    EXPECT_EQ(read_file(root_ / "changed.dat"), "new content");
    EXPECT_EQ(read_file(root_ / "deep" / "er" / "new.txt"), "fresh");
    EXPECT_EQ(read_file(root_ / "a" / "b.txt"), "b");
    EXPECT_EQ(mode_of(root_ / "changed.dat"), 0604u);           // a replaced file keeps its mode
    EXPECT_EQ(mode_of(root_ / "deep" / "er" / "new.txt"), 0644u);  // 0666 under the umask
    EXPECT_EQ(mode_of(root_ / "code" / "Wex" / "Vormu.exe"), 0755u);  // the game executable: 0777
    EXPECT_EQ(read_file(root_ / ".applied_manifest"), "2.0");
    auto files = server_.targets("/updates/files/");
    // The redirect shows as two requests, the listed path and then its target.
    EXPECT_EQ(files, (std::vector<std::string>{"/updates/files/changed.dat", "/updates/files/deep/er/new.txt",
                                               "/updates/files/a/b.txt", "/updates/files/code/Wex/Vormu.exe",
                                               "/updates/files/moved.bin", "/updates/files/elsewhere/moved.bin"}));
    EXPECT_EQ(read_file(root_ / "moved.bin"), "moved");
    // The exact listing also shows that no temporary file is left in the root.
    EXPECT_EQ(names_in(root_), (std::vector<std::string>{".applied_manifest", "a", "changed.dat", "code", "deep", "moved.bin", "same.txt"}));
}

TEST_F(UpdateRun, PathCharactersThatWouldChangeTheUrlAreEncoded)
{
    launcher_current();
    // Sent as it is, "?" would start a query and "#" a fragment, and a bare "%" would read as an
    // escape. Each is encoded by its UTF-8 bytes, so ю becomes %D1%8E, while the backslash turns
    // into a separator and not into %5C.
    server_.publish_manifest("1", {{"100%.txt", "a", "100%25.txt"}, {"what?.txt", "b", "what%3F.txt"},
                                   {"x#1.txt", "c", "x%231.txt"}, {"sp ace\\ю.txt", "d", "sp%20ace/%D1%8E.txt"}},
                             key_);
    auto r = run();
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(server_.targets("/updates/files/"),
              (std::vector<std::string>{"/updates/files/100%25.txt", "/updates/files/what%3F.txt",
                                        "/updates/files/x%231.txt", "/updates/files/sp%20ace/%D1%8E.txt"}));
    // The encoding is for the URL only; on disk the names keep their literal characters.
    EXPECT_EQ(read_file(root_ / "what?.txt"), "b");
    EXPECT_EQ(read_file(root_ / "sp ace" / "ю.txt"), "d");
}

TEST_F(UpdateRun, UnsafePathsStopTheRunBeforeAnyDownload)
{
    launcher_current();
    // Parent steps, drive letters, rooted and share paths, an empty path and a control character
    // are all refused. A leading "./" is refused too, although a "." in the middle, as in
    // a/./b.txt, is accepted elsewhere in these tests.
    const std::string paths[] = {"..\\x.dll", "C:\\x.dll", "\\x.dll", "/x.dll", "./x.dll", "a/../../x.dll",
                                 "\\\\server\\share\\x.dll", "", "bad\nname"};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        clear_events();
        // A safe entry first: it is not fetched either.
        server_.publish_manifest("9", {{"ok.txt", "fine"}, {path, "evil", "evil"}}, key_);
        auto r = run();
        const std::string want = "manifest: небезопасный путь " + path + " — обновление отменено";
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, want);
        EXPECT_EQ(events(), (std::vector{ev("check"), ev("launcher_ok"), ev("error", 0, 0, want)}));
    }
    // Checked once after the loop, for all paths together: the whole manifest is examined before
    // the first file is requested, so even the valid entry ahead of the bad one stays unfetched.
    EXPECT_TRUE(server_.targets("/updates/files/").empty());
    EXPECT_FALSE(fs::exists(root_ / "ok.txt"));
    // This is where "..\x.dll" would land if it were resolved against the root.
    EXPECT_FALSE(fs::exists(dir_.path() / "x.dll"));
}

TEST_F(UpdateRun, ProgressEvery512KiBOfPiecesAndNoneAtAFilesEnd)
{
    launcher_current();
    server_.publish_manifest("1", {{"big.bin", bytes_of(3'000'000, 1)}, {"small.bin", "s"}}, key_);
    // 32 pieces of 16,384 bytes make exactly 524,288, so the reported counts fall on round
    // multiples; another piece size could overshoot them.
    server_.change("/updates/files/big.bin", [](auto& a) { a.piece_size = 16'384; });
    auto r = run();
    ASSERT_TRUE(r) << r.error().text;
    std::vector want{ev("check"), ev("launcher_ok")};
    // The 0 is the event at the file's start. The next step would be 3,145,728, past the end, so
    // the last 378,560 bytes bring no event of their own.
    for (std::uint64_t done : {0, 524'288, 1'048'576, 1'572'864, 2'097'152, 2'621'440})
        want.push_back(ev("download", 0, 2, "big.bin", done, 3'000'000));
    want.push_back(ev("download", 1, 2, "small.bin", 0, 1));
    want.push_back(ev("done", 2, 2));
    EXPECT_EQ(events(), want);
    EXPECT_EQ(read_file(root_ / "big.bin"), bytes_of(3'000'000, 1));
}

TEST_F(UpdateRun, ADigestMismatchKeepsEarlierFilesAndTouchesNoLaterOne)
{
    launcher_current();
    write_file(root_ / "2.txt", "two old");
    write_file(root_ / ".applied_manifest", "0.9");
    server_.publish_manifest("1.0", {{"1.txt", "one"}, {"2.txt", "two"}, {"3.txt", "three"}}, key_);
    // Swaps the body after publishing, so the signed manifest still holds the digest of "two".
    server_.put("/updates/files/2.txt", "tampered");

    testing::internal::CaptureStderr();
    auto r = run();
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string want = "хеш не сошёлся для 2.txt: манифест ждёт " + test::UpdateServer::sha256_hex("two") +
                             ", скачано " + test::UpdateServer::sha256_hex("tampered") + " — обновление отменено";
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, want);
    // The size for 2.txt is 3, from the manifest, though the server sends 8 bytes. 3.txt has no
    // event, since the run stops at the first mismatch.
    EXPECT_EQ(events(), (std::vector{ev("check"), ev("launcher_ok"), ev("download", 0, 3, "1.txt", 0, 3),
                                     ev("download", 1, 3, "2.txt", 0, 3), ev("error", 0, 0, want)}));
    EXPECT_NE(log.find("[updater] обновление не прошло: " + want + "\n"), std::string::npos);
    EXPECT_EQ(read_file(root_ / "1.txt"), "one");
    // The old content survives because the download is checked before it takes the file's place.
    EXPECT_EQ(read_file(root_ / "2.txt"), "two old");
    EXPECT_FALSE(fs::exists(root_ / "3.txt"));
    // The applied version is written only after every file is in place, so a half-done update
    // keeps the old number.
    EXPECT_EQ(read_file(root_ / ".applied_manifest"), "0.9");
    EXPECT_EQ(names_in(root_), (std::vector<std::string>{".applied_manifest", "1.txt", "2.txt"}));
}

TEST_F(UpdateRun, ACutOrStalledBodyLeavesTheOldFileWhole)
{
    launcher_current();
    auto ctx = context();
    // Shortens the wait so that the two stalling cases end after about a second each.
    ctx.client.stall = std::chrono::seconds(1);
    write_file(root_ / "lib.so", "old library");
    const std::string url = server_.base_url() + "/updates/files/lib.so";
    struct Case { const char* name; std::function<void(test::UpdateServer::Answer&)> edit; std::string want; };
    // The wording tells how far the request got: "error sending request" means no response head
    // came, "http" means a head with a failing status, and "body" means a good head whose content
    // broke off.
    const Case cases[] = {
        {"cut mid-file", [](auto& a) { a.drop_after = 1'000'000; },
         "download lib.so body: request or response body error for url (" + url + ")"},
        {"stall after the head", [](auto& a) { a.stall_after_head = true; },
         "download lib.so body: request or response body error for url (" + url + ")"},
        {"stall before the head", [](auto& a) { a.kind = test::UpdateServer::Answer::Kind::BlackHole; },
         "download lib.so: error sending request for url (" + url + ")"},
        {"not found", [](auto& a) { a.status = 404; },
         "download lib.so http: HTTP status client error (404 Not Found) for url (" + url + ")"},
        {"server error", [](auto& a) { a.status = 503; },
         "download lib.so http: HTTP status server error (503 Service Unavailable) for url (" + url + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Published anew for each case, so the edit starts from a whole answer and not from the
        // previous case's broken one.
        server_.publish_manifest("1", {{"lib.so", bytes_of(2'000'000, 7)}}, key_);
        server_.change("/updates/files/lib.so", c.edit);
        auto r = run(ctx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, c.want);
        EXPECT_EQ(read_file(root_ / "lib.so"), "old library");
        // A body cut after 1,000,000 of 2,000,000 bytes leaves no partial file behind, and no
        // applied version appears.
        EXPECT_EQ(names_in(root_), (std::vector<std::string>{"lib.so"}));
    }
}

TEST_F(UpdateRun, SecondCallWaitsForTheFirst)
{
    launcher_current();
    server_.publish_manifest("1", {{"slow.bin", bytes_of(200'000, 3)}}, key_);
    // Ten pieces with 30 ms between them keep the first run busy for about 300 ms, so the second
    // call surely begins while it is under way.
    server_.change("/updates/files/slow.bin", [](auto& a) {
        a.piece_size = 20'000;
        a.piece_delay = std::chrono::milliseconds(30);
    });
    auto ctx = context();
    // Both tasks share the single runtime thread and can interleave wherever the first one waits.
    // Without mutual exclusion, the second "check" would show up between the first run's events.
    auto first = spawn(check_and_update(ctx));
    auto second = spawn(check_and_update(ctx));
    // Waits with a limit before get(), so a deadlock between the two calls is reported as a failed
    // assertion.
    ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(first.get().value(), "1");
    EXPECT_EQ(second.get().value(), "1");
    // One run from its check to its end, then the other, which finds the file current.
    EXPECT_EQ(events(), (std::vector{ev("check"), ev("launcher_ok"), ev("download", 0, 1, "slow.bin", 0, 200'000),
                                     ev("done", 1, 1), ev("check"), ev("launcher_ok"), ev("done")}));
}

TEST_F(UpdateRun, LauncherStepFailuresOnlyEndThatStep)
{
    server_.publish_manifest("1", {{"f.txt", "f"}}, key_);
    const std::string other = "launcher build 2";
    // The log is compared whole, so an empty string demands that the step fails without a word.
    struct Case { const char* name; std::function<void()> serve; std::string log; };
    // A missing or unusable launcher document counts as no launcher update and is silent. Once the
    // document has been fetched with its signature, a bad signature, a wrong digest or a missing
    // executable is logged as a skipped self-update. In each case the game files still follow.
    const Case cases[] = {
        {"no launcher.json", [&] { server_.remove("/updates/launcher.json"); }, ""},
        {"no signature", [&] { server_.remove("/updates/launcher.json.sig"); }, ""},
        {"not a launcher document", [&] { server_.publish("/updates/launcher.json", R"({"version":"2"})", key_); }, ""},
        {"bad signature",
         [&] {
             server_.publish_launcher(other, key_);
             // The signature comes from another key and covers the old executable's bytes, not the
             // document, so it can't match.
             server_.change("/updates/launcher.json.sig", [&](auto& a) {
                 a.body = test::SigningKey::random().sign_base64(read_file(exe_));
             });
         },
         "[updater] launcher self-update skipped: signature does not match (tampered or wrong key): signature "
         "error: Verification equation was not satisfied\n"},
        {"executable of another digest",
         [&] {
             server_.publish_launcher(other, key_);
             // launcher.json stays correctly signed and names the digest of "launcher build 2";
             // only the body served for it differs, so the failure comes after the download.
             server_.put("/updates/launcher.exe", "something else");
         },
         "[updater] launcher self-update skipped: launcher hash mismatch after download\n"},
        {"executable missing",
         [&] {
             server_.publish_launcher(other, key_);
             server_.remove("/updates/launcher.exe");
         },
         "[updater] launcher self-update skipped: launcher http: HTTP status client error (404 Not Found) for url (" +
             server_.base_url() + "/updates/launcher.exe)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back a full set of launcher answers before each case takes one away or spoils it.
        launcher_current();
        c.serve();
        // Without this, the file from the previous case would be current and the expected
        // "download" event would be missing.
        fs::remove(root_ / "f.txt");
        clear_events();
        testing::internal::CaptureStderr();
        auto r = run();
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(events(), (std::vector{ev("check"), ev("launcher_ok"), ev("download", 0, 1, "f.txt", 0, 1), ev("done", 1, 1)}));
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(read_file(exe_), "launcher build 1");
        EXPECT_EQ(read_file(root_ / "f.txt"), "f");
        // A rejected download leaves neither a temporary file nor a .old copy beside the
        // executable.
        EXPECT_EQ(names_in(launcher_dir_), (std::vector<std::string>{"vormu-lobby"}));
        EXPECT_EQ(exits_, 0);
    }
}

TEST_F(UpdateRun, ManifestFailuresFailTheRun)
{
    launcher_current();
    const std::string url = server_.base_url() + "/updates/manifest.json";
    struct Case { const char* name; std::function<void()> serve; std::string want; };
    // The cases follow the order of the steps: fetch, fetch of the signature, verification,
    // parsing. The added line feed would not change the JSON, yet it breaks the signature, which
    // is checked before anything is parsed. Column 15 is the closing brace of {"version":"1"},
    // where the missing field is noticed.
    const Case cases[] = {
        {"no manifest", [&] { server_.remove("/updates/manifest.json"); },
         "http " + url + ": HTTP status client error (404 Not Found) for url (" + url + ")"},
        {"no signature", [&] { server_.remove("/updates/manifest.json.sig"); },
         "http sig " + url + ".sig: HTTP status client error (404 Not Found) for url (" + url + ".sig)"},
        {"signature of other bytes", [&] { server_.change("/updates/manifest.json", [](auto& a) { a.body += "\n"; }); },
         "signature does not match (tampered or wrong key): signature error: Verification equation was not satisfied"},
        {"not a manifest", [&] { server_.publish("/updates/manifest.json", R"({"version":"1"})", key_); },
         "manifest parse: missing field `files` at line 1 column 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.publish_manifest("1", {}, key_);
        c.serve();
        clear_events();
        auto r = run();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, c.want);
        // "launcher_ok" still comes first: the launcher step is complete before a broken manifest
        // can stop the run.
        EXPECT_EQ(events(), (std::vector{ev("check"), ev("launcher_ok"), ev("error", 0, 0, c.want)}));
    }
}

TEST_F(UpdateRun, SignedFetchReadsTheSignatureByItsCharsetAndLogsOnlyAMissingDocument)
{
    launcher_current();
    const std::string url = server_.base_url() + "/updates/manifest.json";
    // Puts the low byte first and a zero after it, which is UTF-16LE for ASCII input only; that is
    // enough for base64 and line ends.
    auto utf16 = [](const std::string& ascii) {
        std::string out = "\xff\xfe";  // byte order mark
        for (char c : ascii)
            out += std::string{c, '\0'};
        return out;
    };
    struct Case { const char* name; std::function<void()> serve; std::string want, log; };
    // The signature text is decoded by charset first and trimmed after, so the UTF-16 line end
    // does no harm. In the invalid UTF-8 row, the byte ff becomes U+FFFD, encoded as ef bf bd, and
    // base64 decoding reports its first byte, 239, at offset 2.
    const Case cases[] = {
        {"UTF-16 by its charset",
         [&] {
             server_.change("/updates/manifest.json.sig", [&](auto& a) {
                 a.body = utf16(a.body + "\r\n");
                 a.content_type = "text/plain; charset=\"UTF-16LE\"";
             });
         },
         "1", ""},
        {"UTF-8 byte order mark", [&] { server_.change("/updates/manifest.json.sig", [](auto& a) { a.body = "\xef\xbb\xbf" + a.body; }); },
         "1", ""},
        {"unknown charset read as UTF-8",
         [&] { server_.change("/updates/manifest.json.sig", [](auto& a) { a.content_type = "text/plain; charset=x-none"; }); },
         "1", ""},
        {"invalid UTF-8 becomes U+FFFD",
         [&] { server_.change("/updates/manifest.json.sig", [](auto& a) { a.body = "ab\xff" + a.body.substr(3); }); },
         "signature not valid base64: Invalid symbol 239, offset 2.", ""},
        {"no answer to the document",
         [&] { server_.change("/updates/manifest.json", [](auto& a) { a.kind = test::UpdateServer::Answer::Kind::Close; }); },
         "fetch " + url + ": error sending request for url (" + url + ")",
         "[updater] " + url + ": error sending request for url (" + url + "): "},
        {"no answer to the signature",
         [&] { server_.change("/updates/manifest.json.sig", [](auto& a) { a.kind = test::UpdateServer::Answer::Kind::Close; }); },
         "fetch sig " + url + ".sig: error sending request for url (" + url + ".sig)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.publish_manifest("1", {}, key_);
        c.serve();
        testing::internal::CaptureStderr();
        auto r = run();
        const std::string log = testing::internal::GetCapturedStderr();
        // Version and error text share one column, as a row expects either one or the other.
        EXPECT_EQ(r ? r.value() : r.error().text, c.want);
        // The signature's URL begins with the document's URL, so this search would also find a
        // logged signature failure; that is what the empty rows rule out. The run's general
        // failure line starts with other words and isn't matched.
        const auto line = log.find("[updater] " + url);
        if (c.log.empty()) {
            EXPECT_EQ(line, std::string::npos) << log;
        } else {
            ASSERT_NE(line, std::string::npos) << log;
            // Only the start of the line is compared, which leaves the underlying cause after the
            // last colon open.
            EXPECT_EQ(log.substr(line, c.log.size()), c.log);
        }
    }
}

// The launcher replaces itself: the stand-in program plays the launcher, and the one the
// server offers is the same program with bytes appended.
class SelfSwap : public UpdateFixture {
protected:
    void SetUp() override
    {
        // Overwrites the text file that the base constructor put there, because the relaunch needs
        // something that can really be executed.
        fs::copy_file(test::standin_program(), exe_, fs::copy_options::overwrite_existing);
        ::chmod(exe_.c_str(), 0750);
        old_bytes_ = read_file(exe_);
        // Bytes after the end of an executable image don't stop it from running, so this gives a
        // new digest and a program that still starts.
        new_bytes_ = old_bytes_ + "\nbuild 2";
        // The relaunched program records itself in its working folder: the launcher's.
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        ::setenv("VT_STANDIN_LIFETIME_MS", "3000", 1);
        server_.publish_manifest("1", {{"f.txt", "f"}}, key_);
    }
    void TearDown() override { test::end_standins(dir_.path()); }

    std::string old_bytes_, new_bytes_;
};

TEST_F(SelfSwap, NewLauncherTakesThePathAndIsStartedWithoutArgumentsOrInheritedSockets)
{
    server_.publish_launcher(new_bytes_, key_);
    // A socket without close-on-exec, as Asio opens them.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    // Above the three standard descriptors, so the list 0, 1, 2 recorded by the started program
    // proves that this socket was not passed on.
    ASSERT_GE(held, 3);

    auto r = run();
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r.value(), "relaunching");
    // The run ends with the relaunch: there is no "launcher_ok" and no "done", and the value is
    // "relaunching" instead of a version.
    EXPECT_EQ(events(), (std::vector{ev("check"), ev("launcher")}));
    EXPECT_EQ(exits_, 1);
    EXPECT_EQ(read_file(exe_), new_bytes_);
    EXPECT_EQ(mode_of(exe_), 0750u);
    // The previous executable is kept under a second name; it is removed by the next run, not by
    // this one.
    EXPECT_EQ(read_file(launcher_dir_ / "vormu-lobby.old"), old_bytes_);
    EXPECT_EQ(names_in(launcher_dir_), (std::vector<std::string>{"vormu-lobby", "vormu-lobby.old"}));
    // The manifest isn't requested, so the game files are left to the new launcher.
    EXPECT_TRUE(server_.targets("/updates/manifest").empty());

    // The program starts in a process of its own, so its record may come later than the run's
    // result and has to be waited for.
    auto started = test::wait_record(dir_.path(), "other");
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->args.empty());
    EXPECT_EQ(started->argv0, exe_.string());
    EXPECT_EQ(started->cwd, dir_.path().string());
    EXPECT_EQ(started->fds, (std::vector<int>{0, 1, 2}));
    ::close(held);

    // The new launcher's run: its own digest matches, the old file goes, the game files follow.
    clear_events();
    // exe_ now holds the bytes that launcher.json names, so the same server answers lead past the
    // launcher step this time.
    auto again = run();
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(again.value(), "1");
    EXPECT_EQ(events(), (std::vector{ev("check"), ev("launcher_ok"), ev("download", 0, 1, "f.txt", 0, 1), ev("done", 1, 1)}));
    EXPECT_EQ(names_in(launcher_dir_), (std::vector<std::string>{"vormu-lobby"}));
    // Still 1 from the first run; an ordinary update doesn't ask the application to exit.
    EXPECT_EQ(exits_, 1);
}

TEST_F(SelfSwap, AFailedRelaunchIsNoSuccess)
{
    // Its digest is right, but it is no program.
    server_.publish_launcher("#!/nonexistent/interpreter\n", key_);
    testing::internal::CaptureStderr();
    auto r = run();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r.value(), "1");
    // "launcher" followed by "launcher_ok" marks the failed start: the swap was made, the relaunch
    // was not, and this process carries on with the game files.
    EXPECT_EQ(events(), (std::vector{ev("check"), ev("launcher"), ev("launcher_ok"), ev("download", 0, 1, "f.txt", 0, 1),
                                     ev("done", 1, 1)}));
    // The executable is there, but exec reports error 2 when the interpreter named in its first
    // line is missing. The message names the executable, not the interpreter.
    EXPECT_NE(log.find("[updater] relaunch failed: " + exe_.string() + ": No such file or directory (os error 2)\n"),
              std::string::npos)
        << log;
    // Exit is requested only once the new program has started, so a failed start doesn't leave the
    // user without a launcher.
    EXPECT_EQ(exits_, 0);
    EXPECT_EQ(read_file(exe_), "#!/nonexistent/interpreter\n");  // in place for the next start
    // The mode is carried over from the replaced file, so the new one remains executable.
    EXPECT_EQ(mode_of(exe_), 0750u);
}

}  // namespace
}  // namespace vt::updater
