/*
 * Checks which URL paths resolve to a file under the media folder, which are refused and with what
 * text, and how a local path is written as a media URL. The fixture builds a fresh temporary tree
 * for each test, with files and links inside the folder and others just outside it, and removes it
 * afterwards. Most requests are made by encoding a local path with media_url and handing its path
 * part to resolve_media_request, so the two are also tested as a pair.
 */
#include "shell/media_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace vt::shell {
namespace {
namespace fs = std::filesystem;

class MediaScope : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so it needs a writable string, and base_ is taken
        // from it only afterwards.
        std::string tmpl = (fs::temp_directory_path() / "media-scope-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        base_ = tmpl;
        root_ = base_ / "Root" / "lobby_media";
        fs::create_directories(root_ / "audio");
        // Its name begins with the media folder's whole name, so a prefix comparison without a
        // closing slash would let it through.
        fs::create_directories(base_ / "Root" / "lobby_media_evil");
        write(root_ / "audio" / "click.ogg");
        write(root_ / "пробел и %.png");
        write(base_ / "Root" / "secret.txt");
        write(base_ / "Root" / "lobby_media_evil" / "x.png");
        // Both links lie inside the folder; what differs is where they lead, and that decides the
        // outcome.
        fs::create_symlink(base_ / "Root" / "secret.txt", root_ / "escape.txt");
        fs::create_symlink(root_ / "audio" / "click.ogg", root_ / "alias.ogg");
    }
    void TearDown() override { fs::remove_all(base_); }
    static void write(const fs::path& p) { std::ofstream(p) << "x"; }

    // The URL path the page's helper makes of a local path.
    static std::string url_path(const fs::path& p) { return media_url(p.string()).substr(MediaUrlPrefix.size() - 1); }

    fs::path base_, root_;
};

TEST_F(MediaScope, ServesFilesInsideTheMediaFolderOnly)
{
    struct Case {
        std::string name;
        std::string path;  // URL path, percent-encoded
        std::string want;  // "" = served
    };
    // The raw path, for requests that url_path cannot make: bare slashes, encoded dots and
    // malformed escapes.
    const std::string r = root_.string();
    // A missing file gets "not found" only inside the folder. Outside it the answer is the same
    // whether the file exists, like secret.txt, or not, like none.txt.
    const Case cases[] = {
        {"plain file", url_path(root_ / "audio" / "click.ogg"), ""},
        {"unicode, space and percent", url_path(root_ / "пробел и %.png"), ""},
        {"unencoded slashes", r + "/audio/click.ogg", ""},
        {"symlink to a file inside", url_path(root_ / "alias.ogg"), ""},
        {"dot-dot out of the folder", url_path(root_ / ".." / "secret.txt"), "outside lobby_media"},
        {"encoded dot-dot", r + "/%2E%2E/secret.txt", "outside lobby_media"},
        {"symlink out of the folder", url_path(root_ / "escape.txt"), "outside lobby_media"},
        {"sibling folder sharing the prefix", url_path(base_ / "Root" / "lobby_media_evil" / "x.png"), "outside lobby_media"},
        {"the folder itself", url_path(root_), "outside lobby_media"},
        {"a system file", url_path("/etc/passwd"), "outside lobby_media"},
        {"missing file inside", url_path(root_ / "audio" / "none.ogg"), "not found"},
        {"missing file outside", url_path(base_ / "none.txt"), "outside lobby_media"},
        {"a folder inside", url_path(root_ / "audio"), "not found"},
        {"encoded NUL", r + "/audio/click.ogg%00.png", "bad path"},
        {"broken escape", r + "/audio/%G1", "bad path"},
        {"cut escape", r + "/audio/%4", "bad path"},
        {"relative path", "audio/click.ogg", "bad path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.path);
        auto got = resolve_media_request(c.path, root_);
        if (c.want.empty()) {
            ASSERT_TRUE(got) << got.error().text;
            // The root is made canonical as well, since the temporary directory may itself be
            // reached through a link; the added slash rules out a sibling folder.
            EXPECT_TRUE(got->string().starts_with(fs::canonical(root_).string() + "/"));
        } else {
            ASSERT_FALSE(got) << got->string();
            EXPECT_EQ(got.error().text, c.want);
        }
    }
}

TEST_F(MediaScope, MissingMediaFolderRefusesEverything)
{
    // The requested file does exist, so the refusal comes from the missing root.
    auto got = resolve_media_request(url_path(base_ / "Root" / "secret.txt"), base_ / "nowhere" / "lobby_media");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, "outside lobby_media");
}

TEST(MediaUrl, EncodesLikeEncodeURIComponent)
{
    EXPECT_EQ(media_url("/opt/Vormu Root/lobby_media/audio/click.ogg"),
              "vormu-media://localhost/%2Fopt%2FVormu%20Root%2Flobby_media%2Faudio%2Fclick.ogg");
    // The Cyrillic letter is two bytes in UTF-8 and becomes two escapes, %D0%B1, while the marks
    // !'()*~ stay as they are.
    EXPECT_EQ(media_url("/a/б#?&=+!'()*~"), "vormu-media://localhost/%2Fa%2F%D0%B1%23%3F%26%3D%2B!'()*~");
}

}  // namespace
}  // namespace vt::shell
