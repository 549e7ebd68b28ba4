// Release versions and their order. Input: up to three version texts, one per line. Whatever
// parses must be ordered consistently: every version equals itself, the order of two versions
// reverses with them, and the order of three is transitive.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "update/version.h"

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<update::Version> versions;
  for (const auto text : fuzz::pieces(fuzz::as_text(data, size), '\n', 3)) {
    if (auto version = update::Version::parse(text)) versions.push_back(std::move(*version));
  }
  for (const auto& a : versions) {
    fuzz::check(update::compare(a, a) == 0, "a version differs from itself");
    for (const auto& b : versions) {
      const int ab = sign(update::compare(a, b));
      fuzz::check(ab == -sign(update::compare(b, a)), "the order is not antisymmetric");
      if (ab == 0) {
        fuzz::check(a.major == b.major && a.minor == b.minor && a.patch == b.patch &&
                        a.prerelease.size() == b.prerelease.size(),
                    "versions that differ compare equal");
      }
      for (const auto& c : versions) {
        const int bc = sign(update::compare(b, c));
        const int ac = sign(update::compare(a, c));
        if (ab <= 0 && bc <= 0) fuzz::check(ac <= 0, "the order is not transitive");
        if (ab == 0 && bc == 0) fuzz::check(ac == 0, "equality is not transitive");
      }
    }
  }
  return 0;
}
