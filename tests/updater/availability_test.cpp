// check_updates_available against the loopback update server.

#include "update_fixture.h"

namespace vt::updater {
namespace {

namespace fs = std::filesystem;
using test::write_file;

using Availability = UpdateFixture;

// A case's arrange step departs from one common start: an emptied root and a manifest 1.0 with one
// file in it. With no .applied_manifest that file set is due, so cases about something else first
// write "1.0" there.
TEST_F(Availability, AnswersFromBothDocumentsAndChangesNothing)
{
    const std::string manifest_url = server_.base_url() + "/updates/manifest.json";
    struct Case {
        const char* name;
        // Runs inside the loop, after the common start is set up, so what it publishes or removes
        // wins.
        std::function<void()> arrange;
        std::string want;  // the answer's JSON, or the error text
    };
    const Case cases[] = {
        {"up to date", [&] { write_file(root_ / ".applied_manifest", "1.0"); },
         R"({"launcher":false,"files":false,"force":false})"},
        {"fresh install", [] {}, R"({"launcher":false,"files":true,"force":false})"},
        {"applied version with a line end", [&] { write_file(root_ / ".applied_manifest", "1.0\r\n"); },
         R"({"launcher":false,"files":false,"force":false})"},
        {"manifest version with blanks",
         [&] {
             // The blanks around the manifest's version are ignored: "  1.0 " equals the applied
             // "1.0", so no files are due.
             write_file(root_ / ".applied_manifest", "1.0");
             server_.publish_manifest("  1.0 ", {}, key_);
         },
         R"({"launcher":false,"files":false,"force":false})"},
        {"newer launcher", [&] { server_.publish_launcher("launcher build 2", key_); },
         R"({"launcher":true,"files":true,"force":false})"},
        {"launcher digest in upper case",
         [&] {
             // The digest is that of the launcher on disk with its letters raised. It must still
             // count as the same launcher, or an update would be offered without end.
             std::string upper = test::UpdateServer::sha256_hex(test::read_file(exe_));
             for (char& c : upper)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             server_.publish("/updates/launcher.json", R"({"sha256":")" + upper + R"("})", key_);
             write_file(root_ / ".applied_manifest", "1.0");
         },
         R"({"launcher":false,"files":false,"force":false})"},
        {"launcher.json unreachable",
         [&] {
             // A missing launcher.json is no error: the launcher part answers false and the
             // manifest still decides. Force comes through because the files are due.
             server_.remove("/updates/launcher.json");
             server_.publish_manifest("1.0", {}, key_, true);
         },
         R"({"launcher":false,"files":true,"force":true})"},
        {"launcher.json badly signed",
         [&] {
             // The document names another build but is signed with a key other than key_, so it
             // counts for nothing and launcher stays false. Files are due because 1.1 differs from
             // the applied 1.0.
             server_.publish_launcher("launcher build 2", test::SigningKey::random());
             server_.publish_manifest("1.1", {}, key_);
             write_file(root_ / ".applied_manifest", "1.0");
         },
         R"({"launcher":false,"files":true,"force":false})"},
        {"forced with nothing due",
         [&] {
             // Force is passed on only along with something to install; here both parts are up to
             // date, so it answers false.
             server_.publish_manifest("1.0", {}, key_, true);
             write_file(root_ / ".applied_manifest", "1.0");
         },
         R"({"launcher":false,"files":false,"force":false})"},
        {"forced newer launcher",
         [&] {
             // The outdated launcher alone is enough to let force through, although the files are
             // current.
             server_.publish_launcher("launcher build 2", key_);
             server_.publish_manifest("1.0", {}, key_, true);
             write_file(root_ / ".applied_manifest", "1.0");
         },
         R"({"launcher":true,"files":false,"force":true})"},
        {"manifest unreachable although the launcher is outdated",
         [&] {
             // Unlike launcher.json, the manifest is required: its failure is the whole answer,
             // even with a newer launcher known.
             server_.publish_launcher("launcher build 2", key_);
             server_.remove("/updates/manifest.json");
         },
         "http " + manifest_url + ": HTTP status client error (404 Not Found) for url (" + manifest_url + ")"},
        {"manifest unreadable", [&] { server_.publish("/updates/manifest.json", "[]", key_); },
         "manifest parse: invalid length 0, expected struct Manifest with 3 elements at line 1 column 2"},
        {"dev machine, server unreachable",
         [&] {
             // With this entry in the root the answer is all false and no request is sent, so the
             // missing documents do not matter. A folder serves as well as a file.
             fs::create_directories(root_ / ".devnoupdate");
             server_.remove("/updates/manifest.json");
             server_.remove("/updates/launcher.json");
         },
         R"({"launcher":false,"files":false,"force":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the .applied_manifest and .devnoupdate of the case before. The manifest is
        // published again below because earlier cases replace or remove it on the same server.
        fs::remove_all(root_);
        fs::create_directories(root_);
        launcher_current();
        server_.publish_manifest("1.0", {{"game.dat", "data"}}, key_);
        c.arrange();
        // Taken after arrange, so the comparison below covers just the check's own requests.
        const auto before = server_.requests().size();
        const std::string applied_before = test::read_file(root_ / ".applied_manifest");

        auto r = await(check_updates_available(context()));
        // One comparison serves both outcomes: a success is turned into JSON, a failure into its
        // text.
        EXPECT_EQ(r ? availability_json(r.value()).dump() : r.error().text, c.want);
        EXPECT_FALSE(fs::exists(root_ / "game.dat"));
        EXPECT_EQ(test::read_file(root_ / ".applied_manifest"), applied_before);
        if (fs::exists(root_ / ".devnoupdate")) {
            EXPECT_EQ(server_.requests().size(), before);
        }
    }
    // Asked once for all cases together: the check announced nothing and fetched neither a game
    // file nor the launcher, even where it answered that they are due.
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(server_.targets("/updates/files/").empty());
    EXPECT_TRUE(server_.targets("/updates/launcher.exe").empty());
}

}  // namespace
}  // namespace vt::updater
