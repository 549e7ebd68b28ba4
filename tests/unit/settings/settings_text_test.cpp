// The text of local-ide.json, without touching the disk or the keyring.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "local_ide/settings.h"

namespace local_ide {
namespace {

using std::nullopt;
using std::optional;
using std::string;

// One parse input. When valid is false, parsing must give nullopt and the two expected values are
// not checked.
struct ParseCase {
  const char* name;
  string text;
  bool valid;
  optional<string> api_key;
  optional<string> base_url;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

// Builds a case that must be rejected, with both expected values nullopt.
ParseCase rejected(const char* name, string text) {
  return ParseCase{name, std::move(text), false, nullopt, nullopt};
}

class ParseWorkspaceSettings : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseWorkspaceSettings, ReadsOnlyWellFormedObjects) {
  const ParseCase& c = GetParam();
  optional<WorkspaceSettings> parsed = parse_workspace_settings(c.text);
  ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
  // A rejected text has no fields to compare.
  if (!parsed) return;
  EXPECT_EQ(parsed->api_key, c.api_key);
  EXPECT_EQ(parsed->base_url, c.base_url);
}

// Accepted: an object in which each of the two keys is absent, null or a string, with strings kept
// untrimmed, escapes decoded, and other keys of any type ignored. Rejected: a repeated key at any
// depth, even with the same value; any other type for either key; anything but one complete
// object; text that is not JSON; bytes that are not UTF-8; and a lone surrogate escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseWorkspaceSettings,
    ::testing::Values(
        ParseCase{"BothStrings", R"({"api_key":"k","base_url":"https://gw"})", true, "k",
                  "https://gw"},
        ParseCase{"BothNull", R"({"api_key":null,"base_url":null})", true, nullopt, nullopt},
        ParseCase{"EmptyObject", "{}", true, nullopt, nullopt},
        ParseCase{"OnlyBaseUrl", "\n { \"base_url\" : \"u\" } \n", true, nullopt, "u"},
        ParseCase{"StringsKeptAsWritten", R"({"api_key":" k ","base_url":"a\"\u00e9\n"})", true,
                  " k ", "a\"\xC3\xA9\n"},
        ParseCase{
            "OtherKeysIgnored",
            R"({"theme":{"a":[1,{"b":null}]},"base_url":"u","n":1.5,"api_key":"k","f":false})",
            true, "k", "u"},
        ParseCase{"SameKeyInDifferentObjects", R"({"x":{"base_url":1},"base_url":"u"})", true,
                  nullopt, "u"},
        rejected("DuplicateApiKey", R"({"api_key":"a","api_key":"b"})"),
        rejected("DuplicateSameValue", R"({"base_url":"u","base_url":"u"})"),
        rejected("DuplicateOtherKey", R"({"x":1,"base_url":"u","x":2})"),
        rejected("DuplicateNestedKey", R"({"x":{"y":1,"y":2},"base_url":"u"})"),
        rejected("NumberKey", R"({"api_key":5,"base_url":"u"})"),
        rejected("BooleanBaseUrl", R"({"base_url":true})"),
        rejected("ArrayBaseUrl", R"({"base_url":["u"]})"),
        rejected("ObjectApiKey", R"({"api_key":{},"base_url":"u"})"),
        rejected("NotAnObject", R"(["api_key","base_url"])"), rejected("BareString", R"("u")"),
        rejected("Null", "null"), rejected("Empty", ""), rejected("NotJson", "base_url = u"),
        rejected("Truncated", R"({"base_url":"u")"),
        rejected("TrailingText", R"({"base_url":"u"} x)"), rejected("TwoObjects", R"({}{})"),
        rejected("TrailingComma", R"({"base_url":"u",})"),
        rejected("NotUtf8", "{\"base_url\":\"\xFF\"}"),
        rejected("LoneSurrogate", R"({"base_url":"\ud800"})")),
    [](const auto& info) { return string(info.param.name); });

struct RenderCase {
  const char* name;
  optional<string> base_url;
  string text;
};

void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.name; }

class RenderWorkspaceSettings : public ::testing::TestWithParam<RenderCase> {};

// The rendered text must parse, and its api_key must read as null.
TEST_P(RenderWorkspaceSettings, WritesFourLinesWithoutFinalLineBreak) {
  const RenderCase& c = GetParam();
  string text = render_workspace_settings(c.base_url);
  EXPECT_EQ(text, c.text);
  // What is written reads back as written, apart from bytes that were not UTF-8.
  optional<WorkspaceSettings> parsed = parse_workspace_settings(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->api_key, nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderWorkspaceSettings,
    ::testing::Values(
        RenderCase{"NoBaseUrl", nullopt, "{\n  \"api_key\": null,\n  \"base_url\": null\n}"},
        RenderCase{"PlainUrl", "https://gw.example/v1/",
                   "{\n  \"api_key\": null,\n  \"base_url\": \"https://gw.example/v1/\"\n}"},
        RenderCase{"QuoteAndBackslash", "a\"b\\c",
                   "{\n  \"api_key\": null,\n  \"base_url\": \"a\\\"b\\\\c\"\n}"},
        RenderCase{"ControlCharacters", string("\b\f\n\r\t\x01\x1f\x7f", 8) + string(1, '\0'),
                   "{\n  \"api_key\": null,\n  \"base_url\": "
                   "\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000\"\n}"},
        RenderCase{"Utf8Kept", "https://\xD0\xBF\xD1\x80\xD0\xB8/\xE2\x80\xA8\xF0\x9F\x94\x91",
                   "{\n  \"api_key\": null,\n  \"base_url\": "
                   "\"https://\xD0\xBF\xD1\x80\xD0\xB8/\xE2\x80\xA8\xF0\x9F\x94\x91\"\n}"},
        RenderCase{"BytesThatAreNotUtf8", "a\xFF\xC3",
                   "{\n  \"api_key\": null,\n  \"base_url\": "
                   "\"a\xEF\xBF\xBD\xEF\xBF\xBD\"\n}"}),
    [](const auto& info) { return string(info.param.name); });

TEST(RenderWorkspaceSettings, ReadsBackTheSameUrl) {
  // The NUL is appended as its own string. Together with the slash, the quote, the backslash and
  // the control bytes, it must come back unchanged after rendering and parsing.
  const string url = string("q\"\\/\x01\n\xC3\xA9", 8) + string(1, '\0') + "end";
  optional<WorkspaceSettings> parsed = parse_workspace_settings(render_workspace_settings(url));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->base_url, url);
}

}  // namespace
}  // namespace local_ide
