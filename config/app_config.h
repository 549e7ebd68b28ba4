// The application's static configuration: identity and the one window. Compiled in; nothing of
// it is read from disk at run time.
#pragma once

#include <cstdint>
#include <string>

namespace config {

struct Identity {
  std::string product_name;
  std::string version;
  std::string app_id;
};

struct Rgba {
  std::uint8_t red, green, blue, alpha;
};

// The definition from which the platform creates a window. Only what this program sets is here;
// everything else keeps the platform's default.
struct WindowDefinition {
  std::string label;
  std::string url;
  std::string title;
  int width;
  int height;
  int min_width;
  int min_height;
  bool centered;
  bool resizable;
  bool decorations;
  bool visible;
  bool fullscreen;
  bool maximized;
  Rgba background;
  std::string user_agent;
  bool private_browsing;  // false: cookies and local storage persist between runs
  bool file_drop;         // the webview's own drag-and-drop handling
};

// The update facility's block: where releases are announced, the key they must be signed with, and
// how a verified package is installed.
struct UpdaterConfig {
  std::string
      endpoint;        // gateway origin + /desktop/updates/{{target}}/{{arch}}/{{current_version}}
  std::string pubkey;  // base64 of the whole minisign public key file (152 characters)
  std::string windows_install_mode;  // "passive": the Windows Installer shows progress only
  std::string installer;  // this system's installer command; the package's path is appended
};

struct AppConfig {
  Identity identity;
  WindowDefinition window;
  std::string service_origin;  // e.g. https://quevra.ai
  std::string gateway_origin;  // e.g. https://api.quevra.ai
  std::string local_scheme;    // the custom URI scheme of the built-in pages
  std::string local_origin;    // local_scheme + "://localhost/", ends in "/"
  UpdaterConfig updater;

  std::string web_app_url() const { return service_origin + "/chat"; }
};

// The compiled-in configuration, made once and constant for the life of the process.
const AppConfig& app_config();

}  // namespace config
