/*
 * Reads minisign public keys, secret keys and .minisig signatures, and checks or makes prehashed
 * Ed25519 signatures with libsodium. Each file's second line is base64 of a binary record: two
 * algorithm bytes, an 8-byte key id, then key or signature bytes. Verifier and Signer work as
 * streams. Construct one, pass the file in order through update in chunks of any size, then call
 * finish once. Both hash the file with BLAKE2b, sign the digest, and add a global signature over
 * that signature followed by the trusted comment.
 */
#include "update/minisign.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "base/lines.h"

namespace update {
namespace {

using base::fail;
using base::ok;

constexpr std::size_t kHashBytes = crypto_generichash_BYTES_MAX;  // 64: BLAKE2b-512

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  base::for_each_line(text, [&lines](std::string_view line) { lines.push_back(line); });
  return lines;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  // Every 4 characters decode to at most 3 bytes, plus slack; length reports the real size. A
  // public key line of 56 characters gets 45 bytes here and keeps 42. No characters are skipped,
  // so any stray character fails the decode.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string to_base64(std::span<const std::uint8_t> bytes) {
  // The encoded length counts a trailing NUL, which strlen trims: a 74-byte signature record gives
  // 100 characters.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

std::string hex(const KeyId& id) {
  // minisign prints key ids as the little-endian number they are.
  std::string text;
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  // Bytes are printed last to first, so an id stored as 01 02 ... 08 prints as 0807060504030201.
  std::for_each(id.rbegin(), id.rend(), [&](std::uint8_t byte) {
    text += kDigits[byte >> 4U];
    text += kDigits[byte & 15U];
  });
  return text;
}

bool ensure_sodium() {
  // The function-local static runs sodium_init once, even when the first calls come from several
  // threads at once.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

// The first line, the untrusted comment, is not read. The record must be 42 bytes: "Ed", the
// 8-byte id and the 32-byte key.
base::Result<PublicKey> parse_public_key_file(std::string_view text) {
  ensure_sodium();
  const auto lines = lines_of(text);
  if (lines.size() < 2) return fail("a public key file has two lines");
  const auto record = from_base64(lines[1]);
  if (!record || record->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES ||
      !starts_with(*record, "Ed")) {
    return fail("the public key is not an Ed25519 minisign key");
  }
  PublicKey key;
  std::copy_n(record->begin() + 2, 8, key.key_id.begin());
  std::copy_n(record->begin() + 10, crypto_sign_PUBLICKEYBYTES, key.key.begin());
  return key;
}

base::Result<PublicKey> parse_release_key(std::string_view base64_of_file) {
  // The configured key is base64 of the whole file, so it is decoded twice: once into the file's
  // text, then its second line into the record.
  const auto file = from_base64(base64_of_file);
  if (!file) return fail("the release key is not base64 text");
  return parse_public_key_file(
      std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

base::Result<SecretKey> parse_secret_key_file(std::string_view text) {
  ensure_sodium();
  const auto lines = lines_of(text);
  if (lines.size() < 2) return fail("a secret key file has two lines");
  const auto record = from_base64(lines[1]);
  // "Ed", the key derivation ("\0\0": none), the checksum ("B2"), salt 32, opslimit 8,
  // memlimit 8, then key id 8, secret key 64, checksum 32.
  constexpr std::size_t kSize = 2 + 2 + 2 + 32 + 8 + 8 + 8 + crypto_sign_SECRETKEYBYTES + 32;
  // kSize comes to 158 bytes with a 64-byte secret key.
  if (!record || record->size() != kSize || !starts_with(*record, "Ed")) {
    return fail("the secret key is not an Ed25519 minisign key");
  }
  // Nonzero derivation bytes mean the key is password-protected, and it is refused.
  if ((*record)[2] != 0 || (*record)[3] != 0) {
    return fail(
        "the secret key is protected by a password; sign with minisign and pass the signature");
  }
  SecretKey key;
  const auto* keynum = record->data() + 2 + 2 + 2 + 32 + 8 + 8;
  std::copy_n(keynum, 8, key.key_id.begin());
  std::copy_n(keynum + 8, crypto_sign_SECRETKEYBYTES, key.key.begin());
  // The checksum covers the algorithm, the key id and the key.
  std::array<std::uint8_t, 32> checksum{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, checksum.size());
  crypto_generichash_update(&state, record->data(), 2);
  crypto_generichash_update(&state, keynum, 8 + crypto_sign_SECRETKEYBYTES);
  crypto_generichash_final(&state, checksum.data(), checksum.size());
  // minisign leaves the checksum of a key without a password as zeros.
  const std::uint8_t* stored = keynum + 8 + crypto_sign_SECRETKEYBYTES;
  const bool unset =
      std::all_of(stored, stored + checksum.size(), [](std::uint8_t b) { return b == 0; });
  if (!unset && std::memcmp(checksum.data(), stored, checksum.size()) != 0) {
    return fail("the secret key's checksum does not match");
  }
  return key;
}

base::Result<Signature> parse_signature(std::string_view text) {
  ensure_sodium();
  const auto lines = lines_of(text);
  constexpr std::string_view kTrusted = "trusted comment: ";
  // Lines past the fourth are ignored, and the first line is not checked.
  if (lines.size() < 4 || lines[2].substr(0, kTrusted.size()) != kTrusted) {
    return fail("a signature has four lines, the third a trusted comment");
  }
  const auto record = from_base64(lines[1]);
  if (!record || record->size() != 2 + 8 + crypto_sign_BYTES) {
    return fail("the signature line is not a minisign signature");
  }
  const auto global = from_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    return fail("the global signature line is not a signature");
  }
  Signature signature;
  // "ED" marks a prehashed signature and "Ed" a legacy one; any other prefix fails.
  if (starts_with(*record, "ED")) {
    signature.prehashed = true;
  } else if (!starts_with(*record, "Ed")) {
    return fail("the signature's algorithm is unknown");
  }
  std::copy_n(record->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(record->begin() + 10, crypto_sign_BYTES, signature.signature.begin());
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

// The hash starts here, so every byte of the file must pass through update before finish.
Verifier::Verifier(const PublicKey& key, Signature signature)
    : key_(key), signature_(std::move(signature)) {
  ensure_sodium();
  crypto_generichash_init(&hash_, nullptr, 0, kHashBytes);
}

void Verifier::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_update(&hash_, bytes.data(), bytes.size());
}

// Checks run in order: the key id, then prehashed, then the signature over the 64-byte digest,
// then the global signature. The first failure is returned. The global signature proves the
// trusted comment came with this signature, but its text is not inspected here.
base::Status Verifier::finish() {
  std::array<std::uint8_t, kHashBytes> digest{};
  crypto_generichash_final(&hash_, digest.data(), digest.size());
  if (signature_.key_id != key_.key_id) return fail("update signature is not by the release key");
  // A legacy signature covers the raw file, which would have to be held whole; only prehashed
  // signatures are accepted.
  if (!signature_.prehashed) return fail("update signature does not verify");
  if (crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(),
                                  key_.key.data()) != 0) {
    return fail("update signature does not verify");
  }
  std::vector<std::uint8_t> global(signature_.signature.begin(), signature_.signature.end());
  global.insert(global.end(), signature_.trusted_comment.begin(), signature_.trusted_comment.end());
  if (crypto_sign_verify_detached(signature_.global_signature.data(), global.data(), global.size(),
                                  key_.key.data()) != 0) {
    return fail("update signature does not verify");
  }
  return ok();
}

Signer::Signer(const SecretKey& key) : key_(key) {
  ensure_sodium();
  crypto_generichash_init(&hash_, nullptr, 0, kHashBytes);
}

void Signer::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_update(&hash_, bytes.data(), bytes.size());
}

// Produces the four-line .minisig text that parse_signature reads back. A newline inside
// trusted_comment would push the global signature to a fifth line, and the result would no longer
// parse.
std::string Signer::finish(std::string_view trusted_comment) {
  std::array<std::uint8_t, kHashBytes> digest{};
  crypto_generichash_final(&hash_, digest.data(), digest.size());
  std::vector<std::uint8_t> record = {'E', 'D'};
  record.insert(record.end(), key_.key_id.begin(), key_.key_id.end());
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), key_.key.data());
  record.insert(record.end(), signature.begin(), signature.end());

  std::vector<std::uint8_t> global_input(signature.begin(), signature.end());
  global_input.insert(global_input.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<std::uint8_t, crypto_sign_BYTES> global{};
  crypto_sign_detached(global.data(), nullptr, global_input.data(), global_input.size(),
                       key_.key.data());

  return "untrusted comment: signature from minisign secret key " + hex(key_.key_id) + "\n" +
         to_base64(record) + "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         to_base64(global) + "\n";
}

// Signs a file held wholly in memory; the result is the same as passing it to a Signer in chunks.
std::string sign(const SecretKey& key, std::span<const std::uint8_t> file,
                 std::string_view trusted_comment) {
  Signer signer(key);
  signer.update(file);
  return signer.finish(trusted_comment);
}

}  // namespace update
