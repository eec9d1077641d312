// SHA-256 in pieces and over files, and the download queue it decides.

#include "updater/digest.h"

#include "fs/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vt::updater {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The well-known SHA-256 values of no bytes at all and of the three bytes "abc".
constexpr std::string_view EmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view AbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// One Sha256 and one FileHasher are used again throughout, so state left over from an earlier
// digest would show up in the next.
TEST(Digest, PiecesAndFilesGiveTheSameDigest)
{
    Sha256 sha;
    EXPECT_EQ(sha.finish_hex(), EmptyDigest);
    sha.update("a");
    sha.update("");
    sha.update("bc");
    EXPECT_EQ(sha.finish_hex(), AbcDigest);
    sha.update("abc");
    EXPECT_EQ(sha.finish_hex(), AbcDigest);  // starts over after finishing

    TempDir dir;
    // Larger than one read, not a multiple of it.
    std::string big(3 * HashReadSize + 12345, '\0');
    // i * 7 alone repeats after 256 bytes; i / 1000 shifts the pattern along, so a block read
    // twice or out of order changes the digest.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 1000);
    write_file(dir.file("big"), big);
    sha.update(big);
    const std::string want = sha.finish_hex();

    FileHasher hasher;
    EXPECT_EQ(hasher.hex_of(dir.file("big")).value(), want);
    // Failures come back as errno values.
    EXPECT_EQ(hasher.hex_of(dir.file("missing")).error(), ENOENT);
    EXPECT_EQ(hasher.hex_of(dir.path()).error(), EISDIR);  // a folder
    write_file(dir.file("abc"), "abc");
    EXPECT_EQ(hasher.hex_of(dir.file("abc")).value(), AbcDigest);  // the failed reads left nothing behind
}

TEST(Digest, QueueHoldsMissingUnreadableAndDifferentFilesInManifestOrder)
{
    TempDir dir;
    fs::create_directories(dir.path() / "a");
    write_file(dir.path() / "a" / "same.txt", "abc");
    write_file(dir.file("other.txt"), "abd");
    write_file(dir.file("upper.txt"), "abc");
    fs::create_directories(dir.path() / "folder.txt");
    write_file(dir.file("locked.txt"), "abc");
    ::chmod(dir.file("locked.txt").c_str(), 0);
    const bool root = ::geteuid() == 0;  // root reads it anyway

    std::string upper(AbcDigest);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Entries 1 and 3 are current: a backslash path leads to the same file, and the digest's
    // letter case is ignored. The folder is stale although its digest is that of empty content.
    std::vector<FileEntry> files = {
        {"missing.txt", 3, std::string(AbcDigest)},
        {"a\\same.txt", 3, std::string(AbcDigest)},
        {"other.txt", 3, std::string(AbcDigest)},
        {"upper.txt", 3, upper},
        {"folder.txt", 0, std::string(EmptyDigest)},
        {"locked.txt", 3, std::string(AbcDigest)},
        {"a/same.txt", 3, std::string(AbcDigest) + " "},  // nothing is trimmed
    };
    // Runs parallel to files: parts[i] is the split path of files[i].
    std::vector<std::vector<std::string>> parts = {{"missing.txt"}, {"a", "same.txt"}, {"other.txt"}, {"upper.txt"},
                                                   {"folder.txt"},  {"locked.txt"},     {"a", "same.txt"}};
    // Indexes into files, in rising order. Root can read the locked file and finds its digest
    // right, so entry 5 drops out.
    std::vector<std::size_t> want = {0, 2, 4, 5, 6};
    if (root)
        want = {0, 2, 4, 6};
    EXPECT_EQ(stale_entries(dir.path(), files, parts), want);
}

}  // namespace
}  // namespace vt::updater
