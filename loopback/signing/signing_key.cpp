/*
 * Makes Ed25519 key pairs, random or derived from a seed, and signs messages with them through
 * libsodium. Both factories start the library and size the key buffers before filling them, and
 * sign relies on a secret key made that way.
 */
#include "signing/signing_key.h"

#include "base/base64.h"

#include <sodium.h>

#include <stdexcept>

namespace vt::test {
namespace {

void ensure_sodium()
{
    // sodium_init returns 1 when the library is already running, so repeated calls are fine and
    // only a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium did not start");
}

}  // namespace

SigningKey SigningKey::random()
{
    ensure_sodium();
    SigningKey k;
    k.public_.resize(crypto_sign_PUBLICKEYBYTES);
    k.secret_.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(k.public_.data()),
                        reinterpret_cast<unsigned char*>(k.secret_.data()));
    return k;
}

SigningKey SigningKey::from_seed(std::string_view seed32)
{
    ensure_sodium();
    // libsodium takes the seed as a bare pointer and reads a fixed length, so a shorter one would
    // be read past its end. The same seed gives the same pair each time.
    if (seed32.size() != crypto_sign_SEEDBYTES)
        throw std::invalid_argument("a seed is 32 bytes");
    SigningKey k;
    k.public_.resize(crypto_sign_PUBLICKEYBYTES);
    k.secret_.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(k.public_.data()),
                             reinterpret_cast<unsigned char*>(k.secret_.data()),
                             reinterpret_cast<const unsigned char*>(seed32.data()));
    return k;
}

std::string SigningKey::public_key_base64() const { return encode_base64(public_); }

std::string SigningKey::sign(std::string_view message) const
{
    // The signature is raw bytes of fixed length, which is why no length is asked back;
    // sign_base64 gives it as text.
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         reinterpret_cast<const unsigned char*>(secret_.data()));
    return sig;
}

std::string SigningKey::sign_base64(std::string_view message) const { return encode_base64(sign(message)); }

}  // namespace vt::test
