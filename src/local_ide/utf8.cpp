#include "local_ide/utf8.h"

#include <cstdint>
#include <cstring>

namespace local_ide {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What starts at `s`: a valid sequence of `length` bytes (1 to 4), or, with `length` 0, an
// ill-formed one whose maximal subpart to be replaced is `bad` bytes (at least 1).
struct Sequence {
  std::size_t length;
  std::size_t bad;
};

Sequence sequence_at(const unsigned char* s, std::size_t available) {
  const unsigned char lead = s[0];
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong forms
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong forms
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {0, 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= available) return {0, i};
    const unsigned char c = s[i];
    const bool in_range = i == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    if (!in_range) return {0, i};
  }
  return {length, 0};
}

// Number of ASCII bytes at the start of `s`, eight at a time: text files and program output are
// mostly ASCII, and this keeps the check close to memory speed.
std::size_t ascii_prefix(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  while (i + 8 <= n) {
    std::uint64_t word = 0;
    std::memcpy(&word, s + i, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
    i += 8;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    i += ascii_prefix(s + i, n - i);
    if (i >= n) break;
    const std::size_t length = sequence_at(s + i, n - i).length;
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string text;
  text.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t ascii = ascii_prefix(s + i, n - i);
    text.append(bytes.data() + i, ascii);
    i += ascii;
    if (i >= n) break;
    const Sequence sequence = sequence_at(s + i, n - i);
    if (sequence.length == 0) {
      text += kReplacement;
      i += sequence.bad;
    } else {
      text.append(bytes.data() + i, sequence.length);
      i += sequence.length;
    }
  }
  return text;
}

}  // namespace local_ide
