// The text rules behind names and output: UTF-8 checks, lossy decoding, lower-casing, trimming.
#include <string>

#include <gtest/gtest.h>

#include "local_ide/unicode_text.h"
#include "local_ide/utf8.h"

namespace local_ide {
namespace {

// One decoding case: the raw bytes and the text utf8_lossy must turn them into. The test also
// reads validity from whether the two are equal, so a valid input has to be listed as its own
// result.
struct LossyCase {
  std::string bytes;
  std::string text;  // the lossy decoding; equal to bytes exactly when they are valid
};

// Prints the bytes through PrintToString so that invalid bytes and the embedded NUL show as
// escapes in test names and failure messages instead of going raw to the output.
std::ostream& operator<<(std::ostream& out, const LossyCase& c) {
  return out << ::testing::PrintToString(c.bytes);
}

class Utf8Decoding : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Decoding, ReplacesEachMaximalInvalidSubpartOnce) {
  const auto& c = GetParam();
  EXPECT_EQ(utf8_lossy(c.bytes), c.text);
  // For the input a, 0xFF, b the decoding is a, U+FFFD, b, which differs from the input, so
  // is_valid_utf8 must return false. For the plain ASCII case both sides match, so it must return
  // true.
  EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
}

// R is the UTF-8 form of U+FFFD as a string literal, so it joins the literals next to it. It is
// undefined after the table so that the one-letter macro reaches no later code.
#define R "\uFFFD"
// Literals are split after a hex escape wherever a hex digit follows, because an escape like \xFF
// swallows every hex digit after it. The NUL case uses the length constructor so that the string
// keeps all ten bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    ::testing::Values(LossyCase{"", ""},
                      LossyCase{"plain ascii text, longer than eight",
                                "plain ascii text, longer than eight"},
                      LossyCase{std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
                      LossyCase{"\u00E9\u0436\u20AC\U0001F600", "\u00E9\u0436\u20AC\U0001F600"},
                      LossyCase{"\xEF\xBB\xBF"
                                "bom",
                                "\uFEFF"
                                "bom"},
                      LossyCase{"a\xFF"
                                "b",
                                "a" R "b"},
                      LossyCase{"\xC0\xAF", R R},              // overlong: both bytes invalid
                      LossyCase{"\xE0\x80\xAF", R R R},        // overlong three-byte form
                      LossyCase{"\xED\xA0\x80", R R R},        // surrogate
                      LossyCase{"\xF4\x90\x80\x80", R R R R},  // above U+10FFFF
                      LossyCase{"\xE2\x82"
                                "x",
                                R "x"},              // cut short: one replacement
                      LossyCase{"\xF0\x9F\x98", R},  // cut short at the end
                      LossyCase{"\x80\x80", R R},    // stray continuation bytes
                      LossyCase{"12345678\xF8"
                                "abcdefgh",
                                "12345678" R "abcdefgh"}));
#undef R

struct LowerCase {
  std::string text;
  std::string lower;
};

std::ostream& operator<<(std::ostream& out, const LowerCase& c) { return out << c.text; }

class Lowering : public ::testing::TestWithParam<LowerCase> {};

// The expected text may differ in length from the input: İ lowers to i plus a combining dot, and Σ
// lowers to ς only at the end of a word.
TEST_P(Lowering, UsesFullUnicodeLowerCaseWhateverTheLocale) {
  EXPECT_EQ(to_lower(GetParam().text), GetParam().lower);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lowering,
    ::testing::Values(LowerCase{"README.Md", "readme.md"},
                      LowerCase{"\u00C9T\u00C9", "\u00E9t\u00E9"},
                      LowerCase{"\u0416\u0423\u041A", "\u0436\u0443\u043A"},
                      LowerCase{"\u0130", "i\u0307"},  // İ has a two-character form
                      LowerCase{"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final Σ
                      LowerCase{"\u03A3\u039F", "\u03C3\u03BF"},  // Σ that is not final
                      LowerCase{"\u00DF", "\u00DF"}));  // ß stays: lower-casing, not folding

struct TrimCase {
  std::string text;
  std::string trimmed;
};

std::ostream& operator<<(std::ostream& out, const TrimCase& c) {
  return out << ::testing::PrintToString(c.text);
}

class Trimming : public ::testing::TestWithParam<TrimCase> {};

// Only the ends are trimmed. Inner spaces stay, and so does U+200B, which is not white space. An
// input of nothing but white space gives an empty string.
TEST_P(Trimming, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space(GetParam().text), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Trimming,
    ::testing::Values(TrimCase{"  git  ", "git"}, TrimCase{"\t\r\n\v\f", ""},
                      TrimCase{"\u00A0\u3000npm\u2028\u0085", "npm"}, TrimCase{"a b", "a b"},
                      TrimCase{"\u200Bzw\u200B", "\u200Bzw\u200B"},  // not space
                      TrimCase{"\u00E9 ", "\u00E9"}));

}  // namespace
}  // namespace local_ide
