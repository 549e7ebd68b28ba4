/*
 * Turns the update server's JSON answer into a Manifest, fills the placeholders of the endpoint
 * address, and judges whether an address may be fetched. parse_manifest checks members in a fixed
 * order and returns only the first reason it meets, which the caller prefixes. A manifest with no
 * entry for the platform still parses, with an empty package. fill_endpoint and allowed_transport
 * work on strings alone and share no state with the parser.
 */
#include "update/manifest.h"

#include <gio/gio.h>

#include <array>
#include <cctype>

#include "glib/owned.h"

namespace update {
namespace {

using base::fail;

// An RFC 3339 date-time: 2026-12-15T10:00:00Z, with optional fractions and a numeric offset.
bool is_rfc3339(const std::string& text) {
  // Parsing alone is not enough: position 10 must also hold the date/time separator, as the 'T'
  // after the ten date characters of 2026-12-15T10:00:00Z, a 20-character example.
  const glib::Owned<GDateTime> parsed(g_date_time_new_from_iso8601(text.c_str(), nullptr));
  return parsed && text.size() >= 20 && (text[10] == 'T' || text[10] == 't');
}

// Folds case byte by byte through unsigned char, so "%7b" matches "%7B"; strings of different
// lengths never match.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

base::Result<Manifest> parse_manifest(std::string_view text, std::string_view platform) {
  // kManifestLimit is 1 << 20, the 1048576 in the message; the size is checked before any parsing.
  if (text.size() > kManifestLimit) return fail("it is larger than 1048576 bytes");
  // With exceptions off, malformed text yields a discarded value instead of throwing, which the
  // next line tests.
  nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return fail("it is not JSON");
  if (!json.is_object()) return fail("it is not a JSON object");

  Manifest manifest;
  const auto version = json.find("version");
  if (version == json.end() || !version->is_string()) return fail("\"version\" is missing");
  manifest.version_text = version->get<std::string>();
  const auto parsed = Version::parse(manifest.version_text);
  if (!parsed) return fail("\"version\" is not a semantic version: " + manifest.version_text);
  manifest.version = *parsed;

  // An explicit null counts as absent, here and for "notes"; any other non-string value fails.
  if (const auto date = json.find("date"); date != json.end() && !date->is_null()) {
    if (!date->is_string() || !is_rfc3339(date->get<std::string>())) {
      return fail("\"date\" is not an RFC 3339 date");
    }
    manifest.date = date->get<std::string>();
  }
  if (const auto notes = json.find("notes"); notes != json.end() && !notes->is_null()) {
    if (!notes->is_string()) return fail("\"notes\" is not text");
    manifest.notes = notes->get<std::string>();
  }

  const auto packages = json.find("packages");
  if (packages == json.end() || !packages->is_object()) return fail("\"packages\" is missing");
  // A missing entry is not a failure: package stays empty. An entry that exists but is not an
  // object, or lacks either string, fails.
  if (const auto entry = packages->find(platform); entry != packages->end()) {
    const auto url = entry->find("url");
    const auto minisig = entry->find("minisig");
    if (!entry->is_object() || url == entry->end() || !url->is_string() ||
        minisig == entry->end() || !minisig->is_string()) {
      return fail("the \"" + std::string(platform) + R"(" package needs a "url" and a "minisig")");
    }
    manifest.package = Package{url->get<std::string>(), minisig->get<std::string>()};
  }
  // Moved only at the end, because the iterators read above point into json.
  manifest.raw = std::move(json);
  return manifest;
}

std::string fill_endpoint(std::string_view endpoint, std::string_view current_version,
                          std::string_view target) {
  const std::array<std::pair<std::string_view, std::string_view>, 3> values = {
      std::pair{std::string_view("target"), target},
      std::pair{std::string_view("arch"), std::string_view(kArch)},
      std::pair{std::string_view("current_version"), current_version}};
  std::string out;
  std::size_t i = 0;
  // An opening or closing brace pair, written plainly or percent-encoded.
  const auto brace = [&](std::size_t at, char plain, std::string_view encoded) -> std::size_t {
    // Returns the length of the two braces, 2 for "{{", 6 for "%7B%7B", 4 for a mix such as
    // "{%7B", or 0 when either is missing.
    std::size_t length = 0;
    for (int k = 0; k < 2; ++k) {
      if (at + length < endpoint.size() && endpoint[at + length] == plain) {
        length += 1;
      } else if (equals_ignoring_case(endpoint.substr(at + length, 3), encoded)) {
        length += 3;
      } else {
        return 0;
      }
    }
    return length;
  };
  // When nothing matches at i, one character is copied and the scan moves on by one. So
  // "{{{target}}" first copies "{", then matches at the second brace and gives "{linux".
  while (i < endpoint.size()) {
    bool replaced = false;
    if (const std::size_t open = brace(i, '{', "%7B"); open != 0) {
      for (const auto& [name, value] : values) {
        if (endpoint.substr(i + open, name.size()) != name) continue;
        if (const std::size_t close = brace(i + open + name.size(), '}', "%7D"); close != 0) {
          out += value;
          i += open + name.size() + close;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += endpoint[i++];
  }
  return out;
}

// https needs only a parsed address with a host. Plain http is allowed only for localhost or a
// literal address that GInetAddress reports as loopback, such as 127.0.0.1. Any other host name
// does not parse as an address and is refused.
bool allowed_transport(std::string_view url) {
  const std::string text(url);
  const glib::Owned<GUri> parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed || g_uri_get_host(parsed.get()) == nullptr) return false;
  const std::string scheme = g_uri_get_scheme(parsed.get());
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  const std::string host = g_uri_get_host(parsed.get());
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  const glib::Owned<GInetAddress> address(g_inet_address_new_from_string(host.c_str()));
  return address && g_inet_address_get_is_loopback(address.get());
}

}  // namespace update
