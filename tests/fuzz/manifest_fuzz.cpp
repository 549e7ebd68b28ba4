// The release manifest the update endpoint answers with, and the two helpers that handle the
// endpoint's addresses. Input: the manifest text; its first line doubles as an endpoint template
// and as an address.
#include <cctype>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "update/manifest.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);

  const auto manifest = update::parse_manifest(text);
  if (manifest) {
    // What was accepted is what the manifest says.
    const auto again = update::Version::parse(manifest->version_text);
    fuzz::check(again && update::compare(*again, manifest->version) == 0,
                "the accepted version is not the manifest's", manifest->version_text);
    fuzz::check(manifest->raw.is_object() && manifest->raw["version"] == manifest->version_text,
                "the manifest kept for the page differs");
    if (manifest->package) {
      const auto& entry = manifest->raw["packages"][update::kPlatform];
      fuzz::check(
          entry["url"] == manifest->package->url && entry["minisig"] == manifest->package->minisig,
          "this platform's package is not the manifest's entry");
    }
  } else {
    fuzz::check(!manifest.error().empty(), "a refusal without a reason");
  }

  const std::string_view line = fuzz::pieces(text, '\n', 2)[0];
  const std::string filled = update::fill_endpoint(line, "1.2.3");
  if (line.find_first_of("{%") == std::string_view::npos) {
    fuzz::check(filled == line, "filling changed an endpoint without placeholders", line);
  }
  if (update::allowed_transport(line)) {
    std::string scheme(line.substr(0, line.find(':')));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fuzz::check(scheme == "https" || scheme == "http", "an address allowed without a web scheme",
                line);
  }
  return 0;
}
