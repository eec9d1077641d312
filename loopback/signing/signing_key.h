#pragma once
// An Ed25519 key pair for signing update documents in tests: a fresh one per test, or the one
// of the fixed seed whose public key the end-to-end build of the launcher is configured with
// (VORMU_E2E_UPDATE_PUBKEY). Any thread.

#include <string>
#include <string_view>

namespace vt::test {

// 32 bytes.
inline constexpr std::string_view E2eUpdateSeed = "vormu-lobby e2e update test seed";

class SigningKey {
public:
    static SigningKey random();
    static SigningKey from_seed(std::string_view seed32);
    static SigningKey e2e() { return from_seed(E2eUpdateSeed); }

    const std::string& public_key() const { return public_; }  // 32 bytes
    std::string public_key_base64() const;
    // The detached signature over the exact bytes (64 bytes), and as base64 text.
    std::string sign(std::string_view message) const;
    std::string sign_base64(std::string_view message) const;

private:
    std::string public_;
    std::string secret_;
};

}  // namespace vt::test
