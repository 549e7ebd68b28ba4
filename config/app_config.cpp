/*
 * Builds the program's one AppConfig from compiled-in build settings and literal values;
 * app_config() makes it on its first call and hands every caller the same constant object.
 */
#include "config/app_config.h"

#include "config/build_settings.h"

namespace config {
namespace {

AppConfig make_app_config() {
  // Read once, so the identity and the user agent's suffix always carry the same version text.
  const std::string version = build::kVersion;
  AppConfig c;
  c.identity = Identity{
      .product_name = "QUEVRA",
      .version = version,
      .app_id = build::kAppId,
  };
  c.service_origin = build::kServiceOrigin;
  c.gateway_origin = build::kGatewayOrigin;
  c.local_scheme = "quevra";
  c.local_origin = c.local_scheme + "://localhost/";
  // The double-braced placeholders stay in the endpoint as literal text; nothing here fills them
  // in.
  c.updater = UpdaterConfig{
      .endpoint = c.gateway_origin + "/desktop/updates/{{target}}/{{arch}}/{{current_version}}",
      .pubkey = build::kUpdatePubkey,
      .windows_install_mode = "passive",
      .installer = build::kUpdateInstaller,
  };
  c.window = WindowDefinition{
      .label = "main",
      .url = c.web_app_url(),
      .title = "QUEVRA",
      .width = 1200,
      .height = 800,
      .min_width = 900,
      .min_height = 600,
      .centered = true,
      .resizable = true,
      .decorations = true,
      .visible = true,
      .fullscreen = false,
      .maximized = false,
      .background = Rgba{255, 111, 97, 255},
      // The web app serves its desktop layout to this exact string, the Windows client's, so the
      // window introduces itself as that client on every system.
      .user_agent =
          "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
          "Chrome/124.0.0.0 Safari/537.36 QUEVRA-Desktop/" +
          version,
      .private_browsing = false,
      .file_drop = true,
  };
  return c;
}

}  // namespace

const AppConfig& app_config() {
  // A function-local static is built once, even with concurrent first calls, and the returned
  // reference stays valid until the process ends.
  static const AppConfig config = make_app_config();
  return config;
}

}  // namespace config
