// Release signatures in the minisign formats: reading public keys, secret keys and signature
// files, verifying a package as it streams in, and signing one (for the release tool).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "base/result.h"

namespace update {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct SecretKey {
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": over the BLAKE2b-512 hash of the file; "Ed" (legacy): the file
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};  // over signature ‖ comment
};

// The text of a public key file: an untrusted comment line, then the base64 key record.
base::Result<PublicKey> parse_public_key_file(std::string_view text);
// The release key as the build holds it: the base64 text of a whole public key file.
base::Result<PublicKey> parse_release_key(std::string_view base64_of_file);
// The text of an unencrypted secret key file (made with `minisign -G -W`).
base::Result<SecretKey> parse_secret_key_file(std::string_view text);
// The four lines of a .minisig file.
base::Result<Signature> parse_signature(std::string_view text);

// Hashes a package as its bytes arrive and checks its signature at the end, so the package is
// never held in memory whole.
class Verifier {
 public:
  Verifier(const PublicKey& key, Signature signature);
  void update(std::span<const std::uint8_t> bytes);
  // "update signature is not by the release key" when the key ids differ (checked first),
  // "update signature does not verify" for a legacy signature, a signature that does not match
  // the bytes, or a trusted comment that does not match its global signature.
  base::Status finish();

 private:
  PublicKey key_;
  Signature signature_;
  crypto_generichash_state hash_{};
};

// Signs the whole of `file` (prehashed) and returns the .minisig text with `trusted_comment`.
std::string sign(const SecretKey& key, std::span<const std::uint8_t> file,
                 std::string_view trusted_comment);

// The .minisig text of a streamed file: begin, feed, finish.
class Signer {
 public:
  explicit Signer(const SecretKey& key);
  void update(std::span<const std::uint8_t> bytes);
  std::string finish(std::string_view trusted_comment);

 private:
  SecretKey key_;
  crypto_generichash_state hash_{};
};

}  // namespace update
