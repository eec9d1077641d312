/*
 * Computes SHA-256 digests of byte runs and files, and picks out the manifest entries whose local
 * file does not match. stale_entries() runs one FileHasher over the whole list, reusing its read
 * buffer and digest context. That works because finish_hex() restarts the context, so each file
 * must end in that call, even one whose read failed.
 */
#include "updater/digest.h"

#include "updater/manifest_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <stdexcept>

namespace vt::updater {
namespace {

// Fetched once: looking the algorithm up per hash costs more than hashing a small file.
const EVP_MD* sha256_md()
{
    static const EVP_MD* md = [] {
        // Runs once even if threads race to it, and the result is kept for the life of the
        // process; EVP_sha256() serves when the fetch fails.
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched ? fetched : EVP_sha256();
    }();
    return md;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

void Sha256::CtxFree::operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }

// Throws rather than leave an object without a working context, so the other methods use ctx_
// unchecked.
Sha256::Sha256() : ctx_(EVP_MD_CTX_new())
{
    if (!ctx_ || EVP_DigestInit_ex2(ctx_.get(), sha256_md(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes)
{
    if (!bytes.empty())
        EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
}

std::string Sha256::finish_hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &len);
    // Ready for the next message: without this, an update() after finishing would have no digest
    // in progress.
    EVP_DigestInit_ex2(ctx_.get(), sha256_md(), nullptr);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), len));
}

FileHasher::FileHasher() : buffer_(new char[HashReadSize]) {}

Result<std::string, int> FileHasher::hex_of(const std::filesystem::path& file)
{
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer_.get(), HashReadSize);
        // A signal interrupted the read before any data came; the same read is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, since the OpenSSL calls in finish_hex() may change errno.
            const int err = errno;
            (void)sha_.finish_hex();  // start over for the next file
            return err;
        }
        if (n == 0)
            break;
        sha_.update(std::string_view(buffer_.get(), static_cast<std::size_t>(n)));
    }
    return sha_.finish_hex();
}

std::vector<std::size_t> stale_entries(const std::filesystem::path& root, const std::vector<FileEntry>& files,
                                       const std::vector<std::vector<std::string>>& components)
{
    FileHasher hasher;
    std::vector<std::size_t> queue;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // components runs parallel to files and needs an element for each index. A file that is
        // missing or unreadable is queued just like one with a wrong digest.
        auto have = hasher.hex_of(local_file(root, components[i]));
        if (!have || !digest_matches(*have, files[i].sha256))
            queue.push_back(i);
    }
    return queue;
}

}  // namespace vt::updater
