#pragma once
// The detached Ed25519 signature of an update document: a base64 text of 64 bytes over the
// document's exact bytes, checked against the one public key the launcher is built with
// (44 base64 characters). The checks run in a fixed order and stop at the first failure:
//   the key:       "embedded pubkey not valid base64: …", "embedded pubkey is not 32 bytes",
//                  "bad embedded pubkey: signature error: Cannot decompress Edwards point"
//   the signature: "signature not valid base64: …", "signature is not 64 bytes",
//                  "signature does not match (tampered or wrong key): signature error: …"
// Verification is strict: S below the group order, no small-order R or key, R compared byte
// for byte. Pure functions; any thread.

#include "base/result.h"

#include <string>
#include <string_view>

namespace vt::updater {

Result<void> verify_signature(std::string_view message, std::string_view signature_text,
                              std::string_view public_key_text);

// "signature does not match (tampered or wrong key): " + the signature library's error text.
std::string signature_mismatch_text(std::string_view library_error);

}  // namespace vt::updater
