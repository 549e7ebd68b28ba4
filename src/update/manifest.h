// The release manifest that the update endpoint answers with, and the endpoint itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "update/version.h"

namespace update {

// The name of this build's entry in a manifest's "packages": "<target>-<arch>".
inline constexpr char kTarget[] = "linux";
inline constexpr char kArch[] = "x86_64";
inline constexpr char kPlatform[] = "linux-x86_64";

// At most this many bytes of manifest are read.
inline constexpr std::size_t kManifestLimit = std::size_t{1} << 20U;

struct Package {
  std::string url;
  std::string minisig;  // the whole .minisig file as text
};

// NOLINTNEXTLINE(bugprone-exception-escape): the JSON member's special functions are not noexcept.
struct Manifest {
  std::string version_text;
  Version version;
  std::optional<std::string> date;  // RFC 3339, as the manifest gives it
  std::optional<std::string> notes;
  std::optional<Package> package;  // this platform's entry, when there is one
  nlohmann::json raw;              // the whole manifest, for the page
};

// {"version", "date"?, "notes"?, "packages": {"linux-x86_64": {"url", "minisig"}, ...}}; other
// members are ignored. `platform` names the entry taken as this build's package. The failure is
// the reason, for "update manifest is invalid: {}".
base::Result<Manifest> parse_manifest(std::string_view text, std::string_view platform = kPlatform);

// The endpoint with {{target}}, {{arch}} and {{current_version}} filled in, whether or not their
// braces are percent-encoded.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version,
                          std::string_view target = kTarget);

// Whether an address may be fetched: https anywhere, plain http only to a loopback address.
bool allowed_transport(std::string_view url);

}  // namespace update
