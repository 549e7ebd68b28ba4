/*
 * Applies Unicode character rules to UTF-8 text using GLib's character tables: trimming
 * White_Space from both ends, rejecting names that hold blank or invisible characters, and
 * lower-casing for sort keys. to_lower decodes the whole text into code points, so the final-sigma
 * rule can look both ways around each Σ, while pure ASCII text takes a byte-wise shortcut. The
 * helpers in the anonymous namespace hold the property sets and the UTF-8 encoding these functions
 * rely on.
 */
#include "local_ide/unicode_text.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

namespace local_ide {
namespace {

bool is_one_of(gunichar c, std::initializer_list<gunichar> set) {
  return std::find(set.begin(), set.end(), c) != set.end();
}

// The White_Space property of the Unicode character database.
bool is_white_space(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A) ||
         is_one_of(c, {0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000});
}

// Characters that the final-sigma rule looks through (Case_Ignorable): marks, format characters,
// modifiers and the word-internal punctuation such as the apostrophe.
bool is_case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      break;
  }
  return is_one_of(c, {0x27,   0x2E,   0x3A,   0x5E,   0x60,   0xA8,   0xAD,   0xAF,
                       0xB4,   0xB7,   0xB8,   0x387,  0x5F4,  0x2018, 0x2019, 0x2024,
                       0x2027, 0xFE13, 0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A});
}

bool is_cased(gunichar c) {
  return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c);
}

// Σ is final when a cased letter comes before it and none follows it (looking through
// case-ignorable characters on both sides).
bool is_final_sigma(const std::vector<gunichar>& chars, std::size_t at) {
  bool cased_before = false;
  // i runs down from at - 1 to 0 and does not run at all when at is 0, so a Σ at the start of the
  // text is never final.
  for (std::size_t i = at; i-- > 0;) {
    if (is_case_ignorable(chars[i])) continue;
    cased_before = is_cased(chars[i]);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t i = at + 1; i < chars.size(); ++i) {
    if (is_case_ignorable(chars[i])) continue;
    return !is_cased(chars[i]);
  }
  // Reaching the end with only case-ignorable characters after Σ means it ends the word: in "ΟΔΟΣ"
  // the last Σ becomes ς.
  return true;
}

void append_char(std::string& out, gunichar c) {
  // Six bytes is the most g_unichar_to_utf8 writes for one character.
  std::array<gchar, 6> buffer{};
  const gint length = g_unichar_to_utf8(c, buffer.data());
  out.append(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
    // A value above 0x10FFFF is GLib's marker for an invalid or cut-off sequence, and it stops the
    // trim instead of being skipped.
    if (c > 0x10FFFF || !is_white_space(c)) break;
    text.remove_prefix(static_cast<std::size_t>(g_utf8_skip[static_cast<guchar>(text[0])]));
  }
  while (!text.empty()) {
    // Step back to the first byte of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::string_view last = text.substr(start);
    const gunichar c = g_utf8_get_char_validated(last.data(), static_cast<gssize>(last.size()));
    if (c > 0x10FFFF || !is_white_space(c)) break;
    text.remove_suffix(last.size());
  }
  return text;
}

bool is_plain_name(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    // These Hangul fillers are neither White_Space nor in the rejected categories below, so they
    // are listed by code point.
    if (is_white_space(c) || is_one_of(c, {0x115F, 0x1160, 0x3164, 0xFFA0})) return false;
    switch (g_unichar_type(c)) {
      case G_UNICODE_CONTROL:
      case G_UNICODE_FORMAT:
      case G_UNICODE_SPACE_SEPARATOR:
      case G_UNICODE_LINE_SEPARATOR:
      case G_UNICODE_PARAGRAPH_SEPARATOR:
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string to_lower(std::string_view text) {
  bool ascii = true;
  // The flag is true only when every byte is below 0x80, which takes the byte-wise path.
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string lower;
  lower.reserve(text.size());
  if (ascii) {
    // Adding 32 maps 'A' (0x41) to 'a' (0x61); every byte outside A–Z passes through unchanged.
    for (const char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return lower;
  }
  std::vector<gunichar> chars;
  // The text is taken as valid UTF-8 here; no validation is done before decoding.
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    chars.push_back(g_utf8_get_char(p));
  }
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const gunichar c = chars[i];
    if (c == 0x130) {
      lower += "i\xCC\x87";  // the one unconditional multi-character mapping: i + U+0307
    } else if (c == 0x3A3) {
      // Σ becomes ς (U+03C2) at the end of a word and σ (U+03C3) elsewhere.
      append_char(lower, is_final_sigma(chars, i) ? 0x3C2 : 0x3C3);
    } else {
      append_char(lower, g_unichar_tolower(c));
    }
  }
  return lower;
}

}  // namespace local_ide
