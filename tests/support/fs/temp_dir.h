#pragma once
// Per-test folders: a fresh folder under the system temp folder, removed with everything in
// it at the end, and whole-file reads and writes for the files tests put there.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vt::test {

class TempDir {
public:
    // The folder is <temp>/<prefix>-XXXXXX. If it cannot be made, the test fails and path()
    // stays empty.
    explicit TempDir(const std::string& prefix = "vt-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }
    bool ok() const { return !path_.empty(); }

private:
    std::filesystem::path path_;
};

// Replaces the file's content with `bytes`.
void write_file(const std::filesystem::path& p, std::string_view bytes);
// The file's whole content; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);
// The names of the folder's entries, sorted; empty when it cannot be listed.
std::vector<std::string> names_in(const std::filesystem::path& dir);
// The file's permission bits (07777); ~0u when it cannot be read.
unsigned mode_of(const std::filesystem::path& p);

}  // namespace vt::test
