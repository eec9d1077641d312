// The update run's small rules: which manifest paths are safe and where they lead, when a
// download reports progress, and what the availability check answers.

#include "updater/availability.h"
#include "updater/manifest_path.h"
#include "updater/progress.h"

#include <gtest/gtest.h>

namespace vt::updater {
namespace {

// Joins the components with a bar, so the expected text shows where the path was split.
std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "|") + p;
    return out;
}

TEST(ManifestPath, RefusesWhatCouldLeaveTheInstallRoot)
{
    struct Case { std::string_view path, kept; };  // kept empty: refused
    // Both slashes separate, and empty or "." components drop out, except that a leading "."
    // refuses the path. ".." is refused anywhere, even in a/../x.dll, which would stay inside the
    // root. A single letter and a colon at the very start count as a drive, and a leading slash of
    // either kind makes the path absolute. Control characters, the zero byte and 0x7f are refused
    // too.
    const Case cases[] = {
        {"x.dll", "x.dll"},
        {"a/./b.txt", "a|b.txt"},
        {"a\\b.txt", "a|b.txt"},
        {"a//b\\\\c", "a|b|c"},
        {"a/b/", "a|b"},
        {"a/.", "a"},
        {"code/Wex/Vormu.exe", "code|Wex|Vormu.exe"},
        {"ab:c/d", "ab:c|d"},        // two letters before the colon: no drive
        {"x/C:/y", "x|C:|y"},       // a drive only counts first
        {"..x/y..", "..x|y.."},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"..\\x.dll", ""},
        {"a/../x.dll", ""},
        {"a/..", ""},
        {"..", ""},
        {"C:\\x.dll", ""},
        {"c:x.dll", ""},            // relative to the drive's working folder
        {"a:b/c", ""},
        {"C:", ""},
        {"\\x.dll", ""},
        {"/x.dll", ""},
        {"\\\\server\\share\\x.dll", ""},
        {"\\\\?\\C:\\x.dll", ""},
        {"\\\\.\\pipe\\x", ""},
        {"./x.dll", ""},
        {".", ""},
        {".\\a", ""},
        {"", ""},
        {std::string_view("a\0b", 3), ""},
        {"a\nb", ""},
        {"a\tb", ""},
        {"a\x7f", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        auto r = manifest_path_components(c.path);
        if (c.kept.empty()) {
            ASSERT_FALSE(r);
            // The message repeats the path exactly as given; building the string from the view
            // keeps its length, so the zero byte case is compared in full.
            EXPECT_EQ(r.error().text, "manifest: небезопасный путь " + std::string(c.path) + " — обновление отменено");
        } else {
            ASSERT_TRUE(r) << r.error().text;
            EXPECT_EQ(joined(*r), c.kept);
        }
    }
    EXPECT_EQ(local_file("/games/root", {"a", "b.txt"}), "/games/root/a/b.txt");
}

// The path is split before it is encoded, so backslashes come out as slashes and "." is gone from
// the URL.
TEST(ManifestPath, UrlEncodesEachComponent)
{
    struct Case { std::string_view path, url; };
    // A raw ? or # would end the path part of a URL, and a raw % would be taken for the start of
    // an escape. Letters outside ASCII are encoded byte by byte from UTF-8: the first letter of
    // the map's name becomes %D0%BA. Punctuation that a URL path may hold stays as it is.
    const Case cases[] = {
        {"a\\b.txt", "/a/b.txt"},
        {"a/./b.txt", "/a/b.txt"},
        {"100%.txt", "/100%25.txt"},
        {"what?.txt", "/what%3F.txt"},
        {"x#1.txt", "/x%231.txt"},
        {"my file.txt", "/my%20file.txt"},
        {"карта.map", "/%D0%BA%D0%B0%D1%80%D1%82%D0%B0.map"},
        {"a~b_c-d.e!$&'()*+,;=:@", "/a~b_c-d.e!$&'()*+,;=:@"},
        {"q\"<>[]^`{|}", "/q%22%3C%3E%5B%5D%5E%60%7B%7C%7D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(url_path(manifest_path_components(c.path).value()), c.url);
    }
}

TEST(Progress, OneEventPer512KiBAfterTheStartAndNoneAtTheEnd)
{
    auto events = [](std::uint64_t size, std::uint64_t piece) {
        ProgressGate gate;
        // The leading 0 stands for the start event, which does not come from the gate; the gate is
        // asked only after a piece has arrived.
        std::vector<std::uint64_t> out{0};
        for (std::uint64_t got = 0; got < size;) {
            // The last piece is cut to what remains, so got ends exactly at size.
            got += std::min(piece, size - got);
            if (auto e = gate.after_piece(got))
                out.push_back(*e);
        }
        return out;
    };
    // 32 pieces of 16,384 make 524,288, so the marks are met exactly. The sixth would be
    // 3,145,728, past the end, and the finish at 3,000,000 is not reported.
    EXPECT_EQ(events(3'000'000, 16'384),
              (std::vector<std::uint64_t>{0, 524'288, 1'048'576, 1'572'864, 2'097'152, 2'621'440}));
    // A piece that crosses the mark reports where it ended; the next mark counts from there.
    EXPECT_EQ(events(2'000'000, 300'000), (std::vector<std::uint64_t>{0, 600'000, 1'200'000, 1'800'000}));
    // A file of exactly 512 KiB reaches the mark with its last byte and reports it; one byte less
    // reports nothing after the start.
    EXPECT_EQ(events(524'288, 524'288), (std::vector<std::uint64_t>{0, 524'288}));
    EXPECT_EQ(events(524'287, 1000), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(events(0, 1), (std::vector<std::uint64_t>{0}));
}

TEST(Availability, FilesAndForceFromTheManifestAndTheAppliedVersion)
{
    struct Case { bool launcher; std::string_view version; bool force; std::string_view applied; UpdateAvailability want; };
    // Files are due when the two versions differ after trimming, which covers Unicode blanks such
    // as U+00A0 and U+3000. The comparison itself is exact: v1 and V1 differ. Force is answered
    // only when the launcher or the files are due.
    const Case cases[] = {
        {false, "1.2", false, "1.2", {false, false, false}},
        {false, "1.2", false, "", {false, true, false}},          // never finished an update
        {false, "1.2", false, "1.2\n", {false, false, false}},
        {false, "1.2", false, "1.2\r\n", {false, false, false}},
        {false, " 1.2\t", false, "1.2", {false, false, false}},
        {false, "1.2", false, "\u00a01.2\u3000", {false, false, false}},
        {false, "1.2", false, "1.1", {false, true, false}},
        {false, "1.2", false, "1.2 beta", {false, true, false}},
        {false, "v1", false, "V1", {false, true, false}},
        {false, "", false, "", {false, false, false}},           // a blank version is never due
        {false, "  ", false, "", {false, false, false}},
        {false, "1.2", false, "\xff", {false, true, false}},     // not UTF-8 reads as empty
        {false, "1.2", true, "1.2", {false, false, false}},      // force without anything due
        {true, "1.2", true, "1.2", {true, false, true}},
        {false, "1.3", true, "1.2", {false, true, true}},
        {true, "1.3", false, "1.2", {true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " / " + std::string(c.applied));
        // The file list stays empty: whether files are due depends on the versions, not on what
        // the manifest lists.
        Manifest m;
        m.version = c.version;
        m.force = c.force;
        EXPECT_EQ(availability(c.launcher, m, c.applied), c.want);
    }
    // Compared as text, so the order of the keys is checked as well.
    EXPECT_EQ(availability_json({true, false, true}).dump(), R"({"launcher":true,"files":false,"force":true})");
}

}  // namespace
}  // namespace vt::updater
