/*
 * Gives a test its own folder and helpers that write and read whole files as raw bytes; paths
 * under it are good only while the TempDir lives.
 */
#pragma once
// A fresh folder per test under $TMPDIR, removed with everything in it.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace vt::platform::testing {

class TempDir {
public:
    TempDir()
    {
        // mkdtemp fills in the X characters in place, so it needs a writable string. On failure
        // path_ stays empty.
        auto templ = (std::filesystem::temp_directory_path() / "vt-platform-XXXXXX").string();
        if (::mkdtemp(templ.data()))
            path_ = templ;
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the folder while the other owner still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, std::string_view bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file on
    // return.
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& p)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace vt::platform::testing
