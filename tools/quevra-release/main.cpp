// quevra-release: signs an update package with the release key and writes the release manifest.
//
//   quevra-release --package FILE --url URL --version VERSION
//                  (--secret-key FILE | --minisig FILE) [--public-key FILE]
//                  [--notes TEXT | --notes-file FILE] [--date RFC3339] [--platform NAME]
//                  [--manifest EXISTING] > manifest.json
//
// With --secret-key (a key made by `minisign -G -W`) the package is signed here, its trusted
// comment naming the version and the platform (release_comment.h), which the updater insists on;
// with --minisig a signature made by `minisign -S` is taken as it is, once its trusted comment is
// seen to name them. --public-key checks the signature before the manifest is written.
// --manifest adds this platform's entry to an existing manifest, so one manifest can carry the
// packages of several systems.
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "update/manifest.h"
#include "update/minisign.h"
#include "update/release_comment.h"
#include "update/version.h"

namespace {

constexpr char kUsage[] =
    "usage: quevra-release --package FILE --url URL --version VERSION\n"
    "                      (--secret-key FILE | --minisig FILE) [--public-key FILE]\n"
    "                      [--notes TEXT | --notes-file FILE] [--date RFC3339]\n"
    "                      [--platform NAME] [--manifest EXISTING]\n";

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int fail(const std::string& message) {
  std::cerr << "quevra-release: " << message << '\n';
  return 1;
}

std::string now_rfc3339() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  (void)std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int run(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (name.rfind("--", 0) != 0 || i + 1 >= argc) {
      std::cerr << kUsage;
      return 2;
    }
    options[name.substr(2)] = argv[++i];
  }
  const auto option = [&](const char* name) -> std::optional<std::string> {
    const auto found = options.find(name);
    if (found == options.end()) return std::nullopt;
    return found->second;
  };
  const auto package_path = option("package");
  const auto url = option("url");
  const auto version = option("version");
  if (!package_path || !url || !version ||
      option("secret-key").has_value() == option("minisig").has_value()) {
    std::cerr << kUsage;
    return 2;
  }
  if (!update::Version::parse(*version)) return fail("not a semantic version: " + *version);
  if (!update::allowed_transport(*url)) return fail("the package URL must be https: " + *url);

  const std::string platform = option("platform").value_or(update::kPlatform);

  const auto package = read_file(*package_path);
  if (!package) return fail("cannot read " + *package_path);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package->data()),
                                            package->size());

  std::string minisig;
  if (const auto secret_path = option("secret-key")) {
    const auto text = read_file(*secret_path);
    if (!text) return fail("cannot read " + *secret_path);
    const auto key = update::parse_secret_key_file(*text);
    if (!key) return fail(key.error());
    minisig = update::sign(
        *key, bytes,
        update::release_comment(*version, platform, base_name(*package_path), std::time(nullptr)));
  } else {
    const auto text = read_file(*option("minisig"));
    if (!text) return fail("cannot read " + *option("minisig"));
    minisig = *text;
  }
  const auto signature = update::parse_signature(minisig);
  if (!signature) return fail(signature.error());
  if (!update::comment_names_release(signature->trusted_comment, *version, platform)) {
    return fail("the signature's trusted comment must name version:" + *version + " and target:" +
                platform + ", separated by a tab; it is: " + signature->trusted_comment);
  }
  if (const auto public_path = option("public-key")) {
    const auto text = read_file(*public_path);
    if (!text) return fail("cannot read " + *public_path);
    const auto key = update::parse_public_key_file(*text);
    if (!key) return fail(key.error());
    update::Verifier verifier(*key, *update::parse_signature(minisig));
    verifier.update(bytes);
    if (const auto verified = verifier.finish(); !verified) return fail(verified.error());
  }

  nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
  if (const auto existing_path = option("manifest")) {
    const auto text = read_file(*existing_path);
    if (!text) return fail("cannot read " + *existing_path);
    manifest = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (!manifest.is_object()) return fail(*existing_path + " is not a JSON object");
  }
  manifest["version"] = *version;
  manifest["date"] = option("date").value_or(now_rfc3339());
  if (const auto notes_path = option("notes-file")) {
    const auto notes = read_file(*notes_path);
    if (!notes) return fail("cannot read " + *notes_path);
    manifest["notes"] = *notes;
  } else if (const auto notes = option("notes")) {
    manifest["notes"] = *notes;
  }
  if (!manifest.contains("packages") || !manifest["packages"].is_object()) {
    manifest["packages"] = nlohmann::ordered_json::object();
  }
  manifest["packages"][platform] = {{"url", *url}, {"minisig", minisig}};
  const std::string text = manifest.dump(2);
  if (const auto checked = update::parse_manifest(text, platform); !checked) {
    return fail("the manifest would be invalid: " + checked.error());
  }
  std::cout << text << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "quevra-release: " << error.what() << '\n';
    return 1;
  }
}
