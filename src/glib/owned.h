// The one owner of a GLib handle: a GObject reference, a GVariant, a GError, a string GLib
// allocated, and the rest. It holds one reference (or the one allocation) and gives it back in its
// destructor; it is moved, never copied, and never takes a reference silently.
#pragma once

#include <utility>

#include <gio/gio.h>

namespace glib {

// How one reference of T is given back. Every GObject type takes the default; the other types of
// GLib are named below, and a library's own type beside its use:
//   template <> struct glib::Release<SecretSchema> : glib::ReleaseWith<secret_schema_unref> {};
template <class T>
struct Release {
  static void one(T* object) { g_object_unref(object); }
};

template <auto function>
struct ReleaseWith {
  template <class T>
  static void one(T* object) {
    function(object);
  }
};

template <>
struct Release<gchar> : ReleaseWith<g_free> {};
template <>
struct Release<gchar*> : ReleaseWith<g_strfreev> {};  // a NULL-terminated array of strings
template <>
struct Release<GError> : ReleaseWith<g_error_free> {};
template <>
struct Release<GVariant> : ReleaseWith<g_variant_unref> {};
template <>
struct Release<GVariantIter> : ReleaseWith<g_variant_iter_free> {};
template <>
struct Release<GBytes> : ReleaseWith<g_bytes_unref> {};
template <>
struct Release<GUri> : ReleaseWith<g_uri_unref> {};
template <>
struct Release<GDateTime> : ReleaseWith<g_date_time_unref> {};

// `Releaser` is Release<T> unless a value needs another way out than its type's, like a password
// that is wiped before it is freed: Owned<gchar, ReleaseWith<secret_password_free>>.
template <class T, class Releaser = Release<T>>
class Owned {
 public:
  Owned() = default;
  // Takes over a reference the caller holds: a new object, a value returned in full.
  explicit Owned(T* adopted) : object_(adopted) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  ~Owned() { reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Gives back what is held and takes over `adopted` instead.
  void reset(T* adopted = nullptr) {
    if (T* old = std::exchange(object_, adopted)) Releaser::one(old);
  }
  // Hands the reference over to the caller, who then gives it back.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }
  // Where a C function puts a new value (GError**, an out-parameter of a string); what was held
  // is given back first.
  T** out() {
    reset();
    return &object_;
  }

 private:
  T* object_ = nullptr;
};

// Takes over `adopted`, its type deduced: auto css = glib::adopt(gtk_css_provider_new());
template <class T>
Owned<T> adopt(T* adopted) {
  return Owned<T>(adopted);
}

// A reference of its own to a GObject that someone else holds.
template <class T>
Owned<T> ref_object(T* object) {
  if (object != nullptr) g_object_ref(object);
  return Owned<T>(object);
}

}  // namespace glib
