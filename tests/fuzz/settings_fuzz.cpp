// The settings file local-ide.json. Input: the file's text. What reads must read the same after
// the program writes its URL back, and whatever URL the program writes must read back as written.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "local_ide/settings.h"
#include "local_ide/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto settings = local_ide::parse_workspace_settings(text);
  if (settings) {
    const auto again = local_ide::parse_workspace_settings(
        local_ide::render_workspace_settings(settings->base_url));
    fuzz::check(again.has_value(), "the settings written do not read back");
    fuzz::check(again->base_url == settings->base_url, "the base URL changed on the way back");
    fuzz::check(!again->api_key.has_value(), "a written settings file holds a key");
  }
  // Any bytes as the URL, not UTF-8 included: written, they read back as one file.
  const std::string url(text);
  const auto written =
      local_ide::parse_workspace_settings(local_ide::render_workspace_settings(url));
  fuzz::check(written.has_value(), "a written URL makes a file that does not read",
              local_ide::render_workspace_settings(url));
  if (local_ide::is_valid_utf8(url)) {
    fuzz::check(written->base_url == url, "a written URL reads back changed", url);
  }
  return 0;
}
