#pragma once
// SHA-256 over OpenSSL's EVP interface (which uses the CPU's SHA instructions), fed in pieces,
// and the local half of an update: which manifest entries differ from the files on disk.
// Each object belongs to one thread at a time.

#include "base/result.h"
#include "updater/manifest.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace vt::updater {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything fed since construction or the last call, as lower-case
    // hexadecimal; starts over.
    std::string finish_hex();

private:
    struct CtxFree {
        void operator()(EVP_MD_CTX* ctx) const;
    };
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx_;
};

// Hashes whole files in reads of about 1 MiB, reusing one buffer.
class FileHasher {
public:
    FileHasher();
    // The errno when the file cannot be opened or read (missing, a folder, no permission).
    Result<std::string, int> hex_of(const std::filesystem::path& file);

private:
    Sha256 sha_;
    std::unique_ptr<char[]> buffer_;
};

inline constexpr std::size_t HashReadSize = 1 << 20;

// The download queue: indexes of the entries, in manifest order, whose file under `root`
// (at the entry's kept path components) is missing, unreadable or of another digest.
std::vector<std::size_t> stale_entries(const std::filesystem::path& root, const std::vector<FileEntry>& files,
                                       const std::vector<std::vector<std::string>>& components);

}  // namespace vt::updater
