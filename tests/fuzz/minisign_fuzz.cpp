// Minisign public keys, secret keys and signature files. Input: one mode byte, then the text.
// Modes 0 to 3 read the text as each kind of file; a signature that reads is checked against a
// key made once per process, over the text itself, and must not verify unless it is the very
// signature that key makes. Mode 4 signs the text with that key under a trusted comment taken
// from the input, and the signature must read back and verify.
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "update/minisign.h"

namespace {

struct KeyPair {
  update::PublicKey public_key;
  update::SecretKey secret_key;

  KeyPair() {
    if (sodium_init() < 0) fuzz::broken("sodium_init failed");
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
    seed.fill(7);
    crypto_sign_seed_keypair(public_key.key.data(), secret_key.key.data(), seed.data());
    public_key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
    secret_key.key_id = public_key.key_id;
  }
};

const KeyPair& keys() {
  static const KeyPair made;
  return made;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

base::Status verify(const update::Signature& signature, std::string_view file) {
  update::Verifier verifier(keys().public_key, signature);
  // In two pieces, as a download delivers it.
  verifier.update(bytes_of(file.substr(0, file.size() / 2)));
  verifier.update(bytes_of(file.substr(file.size() / 2)));
  return verifier.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text = fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      (void)update::parse_public_key_file(text);
      break;
    case 1:
      (void)update::parse_release_key(text);
      break;
    case 2:
      (void)update::parse_secret_key_file(text);
      break;
    case 3: {
      const auto signature = update::parse_signature(text);
      if (!signature) break;
      // The signed file is the signature text itself: any fixed bytes do.
      if (verify(*signature, text)) {
        const auto genuine = update::parse_signature(
            update::sign(keys().secret_key, bytes_of(text), signature->trusted_comment));
        fuzz::check(genuine && genuine->signature == signature->signature &&
                        genuine->global_signature == signature->global_signature,
                    "a signature the key never made verifies");
      }
      break;
    }
    default: {
      // The trusted comment is one line: the rest of the input is the file.
      const auto parts = fuzz::pieces(text, '\n', 2);
      std::string_view comment = parts[0];
      if (!comment.empty() && comment.back() == '\r') break;  // a line end, not comment text
      const std::string_view file = parts.size() > 1 ? parts[1] : std::string_view();
      const std::string minisig = update::sign(keys().secret_key, bytes_of(file), comment);
      const auto signature = update::parse_signature(minisig);
      fuzz::check(static_cast<bool>(signature), "a signature made here does not read", minisig);
      fuzz::check(signature->trusted_comment == comment, "the trusted comment changed", minisig);
      fuzz::check(static_cast<bool>(verify(*signature, file)),
                  "a signature made here does not verify", minisig);
      if (!file.empty()) {
        std::string other(file);
        other[0] = static_cast<char>(other[0] ^ 1);
        fuzz::check(!verify(*signature, other), "a signature verifies another file");
      }
      break;
    }
  }
  return 0;
}
