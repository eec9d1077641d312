#pragma once
// Sound files for the stand-in game folder, written by tests: 16-bit PCM WAV files of sines,
// and the game's sound bank as an uncompressed Allegro datafile whose objects hold them.

#include <cmath>
#include <cstdint>
#include <map>
#include <string>

namespace vt::test {

// Each channel a sine of its own frequency (440 Hz, 660 Hz, ...) at half scale.
inline std::string sine_wav(std::uint32_t rate, std::uint16_t channels, double seconds)
{
    auto le = [](std::uint32_t v, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += static_cast<char>(v >> (8 * i));
        return out;
    };
    const auto frames = static_cast<std::uint32_t>(std::lround(rate * seconds));
    const std::uint32_t data = frames * channels * 2;
    std::string out = "RIFF" + le(36 + data, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(channels, 2) +
                      le(rate, 4) + le(rate * channels * 2, 4) + le(channels * 2, 2) + le(16, 2) + "data" + le(data, 4);
    out.reserve(out.size() + data);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint16_t c = 0; c < channels; ++c) {
            const double v = 0.5 * std::sin(2 * M_PI * (440.0 + 220.0 * c) * i / rate);
            out += le(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767))), 2);
        }
    return out;
}

// `count` objects; those in `objects` hold their bytes, the others a short placeholder.
inline std::string sound_bank(std::uint32_t count, const std::map<std::uint32_t, std::string>& objects)
{
    auto be = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    std::string out = "slh.ALL." + be(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto it = objects.find(i);
        const std::string data = it != objects.end() ? it->second : "object " + std::to_string(i);
        const auto size = static_cast<std::uint32_t>(data.size());
        out += "SAMP" + be(size) + be(size) + data;
    }
    return out;
}

}  // namespace vt::test
