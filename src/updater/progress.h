#pragma once
// The progress of one file's download: its start is always reported, then after a received
// piece whenever at least ProgressStep bytes arrived since the last report; the end itself is
// not reported (the next file's start or "done" follows). One per file; one thread at a time.

#include <cstdint>
#include <optional>

namespace vt::updater {

inline constexpr std::uint64_t ProgressStep = 524'288;

class ProgressGate {
public:
    // Bytes received so far, after a piece: the bytes_done to report, or none.
    std::optional<std::uint64_t> after_piece(std::uint64_t received)
    {
        if (received - reported_ < ProgressStep)
            return std::nullopt;
        reported_ = received;
        return received;
    }

private:
    std::uint64_t reported_ = 0;  // the start event reported 0
};

}  // namespace vt::updater
