// The gateway key in the Secret Service: one item per application, found by the attribute
// "application" under a schema named after the application identifier.
#include <glib.h>
#include <libsecret/secret.h>

#include <memory>

#include "glib/owned.h"
#include "local_ide/settings.h"

template <>
struct glib::Release<SecretSchema> : glib::ReleaseWith<secret_schema_unref> {};

namespace local_ide {
namespace {

constexpr const char* kAttribute = "application";
constexpr const char* kLabel = "QUEVRA gateway key";

// Wipes the password from memory before freeing it.
using Password = glib::Owned<gchar, glib::ReleaseWith<secret_password_free>>;

std::string error_text(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

class SecretServiceStore final : public SecretStore {
 public:
  explicit SecretServiceStore(std::string app_id)
      : app_id_(std::move(app_id)),
        schema_(secret_schema_new(app_id_.c_str(), SECRET_SCHEMA_NONE, kAttribute,
                                  SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr)) {}

  std::optional<std::string> lookup() override {
    glib::Owned<GError> error;
    const Password password(secret_password_lookup_sync(schema_.get(), nullptr, error.out(),
                                                        kAttribute, app_id_.c_str(), nullptr));
    if (!password) return std::nullopt;
    return std::string(password.get());
  }

  base::Status store(const std::string& key) override {
    // The item holds text: a NUL would cut the key short and other bytes could not be read back.
    if (!g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr)) {
      return base::fail("the key is not UTF-8 text");
    }
    glib::Owned<GError> error;
    if (!secret_password_store_sync(schema_.get(), SECRET_COLLECTION_DEFAULT, kLabel, key.c_str(),
                                    nullptr, error.out(), kAttribute, app_id_.c_str(), nullptr)) {
      return base::fail(error_text(error.get()));
    }
    return base::ok();
  }

  base::Status clear() override {
    glib::Owned<GError> error;
    // FALSE without an error means that there was nothing to remove.
    if (!secret_password_clear_sync(schema_.get(), nullptr, error.out(), kAttribute,
                                    app_id_.c_str(), nullptr) &&
        error) {
      return base::fail(error_text(error.get()));
    }
    return base::ok();
  }

 private:
  std::string app_id_;
  glib::Owned<SecretSchema> schema_;
};

}  // namespace

std::unique_ptr<SecretStore> make_secret_service_store(const std::string& app_id) {
  return std::make_unique<SecretServiceStore>(app_id);
}

}  // namespace local_ide
