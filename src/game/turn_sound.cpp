/*
 * Finds the sound configured for each karma tier, checks WAV bytes and extracts clips from the
 * sound bank. parse_tier turns a name into an index, and standard_object turns that index into the
 * object number read_datafile_object expects. For custom sounds, collect_tiers asks
 * custom_sound_pref for the stored value, maps it to a local path with resolve_sound_path and adds
 * the file size; tiers_json then wraps the result. Nothing is kept between calls, and the
 * functions take the preference text or WAV bytes already loaded, while the bank is opened and
 * closed within one call.
 */
#include "game/turn_sound.h"

#include "base/system_error.h"
#include "game/local_prefs.h"
#include "platform/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace vt::game::turn_sound {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 5> Tiers{"saint", "good", "neutral", "evil", "dark"};
// Parallel to Tiers: the position in one is the index into the other, so both must be reordered
// together. "good" is index 1 and gives object 46; the last two tiers share object 184.
constexpr std::array<std::uint32_t, 5> StandardObjects{73, 46, 214, 184, 184};
constexpr std::string_view CustomKey = "turn_signal_custom";

std::uint16_t le16(std::string_view b, std::size_t at)
{
    // The casts matter where char is signed: a byte such as 0xAC would otherwise widen to a
    // negative number and spoil the high bits. Nothing checks the range, so the caller must ensure
    // that at + 1 is inside b.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t le32(std::string_view b, std::size_t at)
{
    // Low half first: the bytes 10 B1 02 00 give 0xB110 + (2 << 16) = 176400.
    return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}

std::uint32_t be32(const unsigned char* b)
{
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

// Reads exactly n bytes; a short read is "failed to fill whole buffer".
class BankFile {
public:
    explicit BankFile(const fs::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~BankFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    BankFile(const BankFile&) = delete;
    BankFile& operator=(const BankFile&) = delete;

    Result<void> opened() const
    {
        if (fd_ < 0)
            return Error{system_error_text(open_errno_)};
        return {};
    }

    Result<void> read(void* out, std::uint64_t n)
    {
        auto* p = static_cast<unsigned char*>(out);
        std::uint64_t got = 0;
        while (got < n) {
            // One call asks for at most 1 MiB and may deliver less, so the loop goes on from p +
            // got until n bytes have arrived.
            const ssize_t r = ::read(fd_, p + got, static_cast<std::size_t>(std::min<std::uint64_t>(n - got, 1 << 20)));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return Error{system_error_text(errno)};
            if (r == 0)
                return Error{"failed to fill whole buffer"};
            got += static_cast<std::uint64_t>(r);
        }
        return {};
    }

    Result<std::uint32_t> read_be32()
    {
        unsigned char b[4];
        if (auto r = read(b, 4); !r)
            return r.error();
        return be32(b);
    }

    Result<void> skip(std::uint64_t n)
    {
        // Seeking past the end succeeds on a regular file, so an oversized length is not noticed
        // here but by the next read, which then finds no bytes.
        if (::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) < 0)
            return Error{system_error_text(errno)};
        return {};
    }

    // Bytes from the position to the end; a claim beyond it cannot be read.
    std::uint64_t left() const
    {
        struct stat st {};
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        // After a skip past the end the position exceeds the size; without this test the unsigned
        // difference would become huge.
        if (::fstat(fd_, &st) != 0 || at < 0 || st.st_size < at)
            return 0;
        return static_cast<std::uint64_t>(st.st_size - at);
    }

private:
    int fd_;
    // Initialized right after fd_ because members follow declaration order, so it holds the errno
    // of open() before another call can change it. It must stay below fd_, and it means something
    // only when fd_ is negative.
    int open_errno_ = errno;
};

}  // namespace

std::string fixed_text(double value, int decimals)
{
    char buf[64];
    auto [end, err] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // A number that does not fit the buffer gives "?": 1e70 alone needs 71 digits.
    return err == std::errc() ? std::string(buf, end) : std::string("?");
}

Result<int> parse_tier(std::string_view tier)
{
    for (std::size_t i = 0; i < Tiers.size(); ++i)
        if (Tiers[i] == tier)
            return static_cast<int>(i);
    return Error{"неизвестная ступень кармы: " + std::string(tier)};
}

// at() throws for an index outside 0..4; a negative tier becomes a huge one through the cast and
// throws too.
std::uint32_t standard_object(int tier) { return StandardObjects.at(static_cast<std::size_t>(tier)); }

fs::path custom_sound_path(const fs::path& game_dir, std::string_view tier)
{
    return game_dir / "save" / "custom_sounds" / ("turn_signal_" + std::string(tier) + ".wav");
}

std::string custom_sound_value(std::string_view tier)
{
    // The same file as custom_sound_path, relative and with backslashes. resolve_sound_path turns
    // this value back into that path, so the two spellings have to change together.
    return "save\\custom_sounds\\turn_signal_" + std::string(tier) + ".wav";
}

CustomSound custom_sound_pref(std::string_view prefs_text, std::string_view tier)
{
    if (auto own = local_prefs::get(prefs_text, std::string(CustomKey) + "_" + std::string(tier))) {
        // A tier key that is present but empty selects the standard sound and hides the older key.
        // With "turn_signal_custom=a.wav" and "turn_signal_custom_evil=", evil has no custom sound
        // while dark still gets a.wav, marked legacy.
        if (own->empty())
            return {};
        return {std::move(*own), false};
    }
    if (auto legacy = local_prefs::get(prefs_text, CustomKey); legacy && !legacy->empty())
        return {std::move(*legacy), true};
    return {};
}

fs::path resolve_sound_path(const fs::path& game_dir, std::string_view stored)
{
    std::string p(stored);
    std::replace(p.begin(), p.end(), '\\', '/');
    if (!p.empty() && p.front() == '/')
        return fs::path(p);
    return game_dir / p;
}

nlohmann::ordered_json TurnSignalTier::to_json() const
{
    nlohmann::ordered_json j;
    j["tier"] = tier;
    // A null path means the standard sound; a path with null bytes means a custom sound whose file
    // size could not be read.
    j["path"] = path ? nlohmann::ordered_json(*path) : nlohmann::ordered_json(nullptr);
    j["bytes"] = bytes ? nlohmann::ordered_json(*bytes) : nlohmann::ordered_json(nullptr);
    j["legacy"] = legacy;
    return j;
}

std::vector<TurnSignalTier> collect_tiers(std::string_view prefs_text, const fs::path& game_dir)
{
    std::vector<TurnSignalTier> out;
    for (std::string_view tier : Tiers) {
        CustomSound sound = custom_sound_pref(prefs_text, tier);
        TurnSignalTier t{std::string(tier), sound.path, std::nullopt, sound.legacy};
        if (sound.path) {
            std::error_code ec;
            // The error_code overload keeps a missing file from throwing; bytes then stays empty
            // and the tier is still listed.
            const auto size = fs::file_size(resolve_sound_path(game_dir, *sound.path), ec);
            if (!ec)
                t.bytes = size;
        }
        out.push_back(std::move(t));
    }
    return out;
}

nlohmann::ordered_json tiers_json(const std::vector<TurnSignalTier>& tiers)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& t : tiers)
        list.push_back(t.to_json());
    nlohmann::ordered_json out;
    out["tiers"] = std::move(list);
    return out;
}

Result<WavInfo> validate_wav(std::string_view b)
{
    if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE")
        return Error{"не WAV (нет RIFF/WAVE)"};
    if (b.size() < 20)
        return Error{"нет блока fmt"};
    bool have_fmt = false;
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    // 64-bit on purpose: at + 8 + size cannot wrap even when a chunk claims 0xFFFFFFFF bytes. The
    // first chunk follows the 12-byte RIFF head.
    std::uint64_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string_view id = b.substr(at, 4);
        const std::uint64_t size = le32(b, at + 4);
        if (id == "fmt ") {
            // 8 bytes of chunk header plus the 16 bytes of fields, the last of which, bits, is
            // read at offsets 22 and 23.
            if (at + 24 > b.size())
                return Error{"обрезанный fmt"};
            format = le16(b, at + 8);
            channels = le16(b, at + 10);
            rate = le32(b, at + 12);
            bits = le16(b, at + 22);
            have_fmt = true;
        } else if (id == "data") {
            if (at + 8 + size > b.size())
                return Error{"блок data длиннее файла"};
            // The verdict falls at the first data chunk, so fmt has to come before it.
            if (!have_fmt)
                return Error{"нет блока fmt"};
            if (format != 1 || bits != 16)
                return Error{"нужен PCM 16 бит, а тут формат " + std::to_string(format) + ", " + std::to_string(bits) +
                             " бит"};
            if (channels != 1 && channels != 2)
                return Error{"каналов " + std::to_string(channels) + ", можно 1 или 2"};
            if (rate < 8000 || rate > 96000)
                return Error{"частота " + std::to_string(rate) + " Гц вне 8000..96000"};
            if (size == 0)
                return Error{"пустой звук"};
            // Two bytes per sample and channel: 176400 bytes in stereo at 44100 Hz are 176400 / 4
            // / 44100 = 1 second. The checks above rule out a zero divisor.
            return WavInfo{channels, rate, static_cast<double>(size) / (channels * 2.0) / rate};
        }
        // Chunks start at even offsets, so an odd size is followed by a pad byte: 5 bytes of
        // content take 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return Error{have_fmt ? "нет блока data" : "нет блока fmt"};
}

Result<std::string> read_datafile_object(const fs::path& bank_path, std::uint32_t index)
{
    const std::string where = platform::path_text(bank_path);
    BankFile bank(bank_path);
    unsigned char head[12];
    if (auto r = bank.opened(); !r)
        return Error{where + ": " + r.error().text};
    if (auto r = bank.read(head, 12); !r)
        return Error{where + ": " + r.error().text};
    if (std::memcmp(head, "slh.", 4) != 0 || std::memcmp(head + 4, "ALL.", 4) != 0)
        return Error{where + ": не несжатый Allegro-датафайл"};
    const std::uint32_t count = be32(head + 8);
    if (count <= index)
        return Error{"в банке " + std::to_string(count) + " объектов, а нужен " + std::to_string(index)};

    // The bank is walked from its start, since an object's position is known only from the lengths
    // before it. The loop needs no bound: index is below count, so it ends at that object or at a
    // read error.
    for (std::uint32_t i = 0;; ++i) {
        const std::string object = "объект " + std::to_string(i) + ": ";
        auto tag = bank.read_be32();
        if (!tag)
            return Error{object + tag.error().text};
        // Any number of properties may precede an object, each a tag, a type, a length and that
        // many bytes. The first tag other than "prop" belongs to the object itself and is not
        // checked further.
        while (tag.value() == be32(reinterpret_cast<const unsigned char*>("prop"))) {
            const std::string prop = "свойство объекта " + std::to_string(i) + ": ";
            auto type = bank.read_be32();
            if (!type)
                return Error{prop + type.error().text};
            auto length = bank.read_be32();
            if (!length)
                return Error{prop + length.error().text};
            if (auto r = bank.skip(length.value()); !r)
                return Error{prop + r.error().text};
            tag = bank.read_be32();
            if (!tag)
                return Error{object + tag.error().text};
        }
        // Read only to move past it; the byte count used below is the second word.
        auto first = bank.read_be32();
        if (!first)
            return Error{object + first.error().text};
        auto length = bank.read_be32();
        if (!length)
            return Error{object + length.error().text};
        if (i == index) {
            // A damaged length may claim 4 GiB: check it against the file before reserving.
            if (length.value() > bank.left())
                return Error{object + "failed to fill whole buffer"};
            std::string data(length.value(), '\0');
            if (auto r = bank.read(data.data(), data.size()); !r)
                return Error{object + r.error().text};
            return data;
        }
        if (auto r = bank.skip(length.value()); !r)
            return Error{object + r.error().text};
    }
}

std::string base64_encode(std::string_view bytes)
{
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length includes a terminating NUL, which must not stay in the string: 3 bytes
    // reserve 5 characters and leave 4.
    out.resize(std::strlen(out.c_str()));
    return out;
}

Result<std::string> base64_decode(std::string_view text)
{
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return Error{"base64: неверный текст base64"};
    out.resize(len);
    return out;
}

}  // namespace vt::game::turn_sound
