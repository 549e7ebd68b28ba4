/*
 * Serves the built-in pages for a custom URI scheme of the web engine. Each request must pass the
 * local-address check, then its path is looked up in the page table and the page is decompressed.
 * The result goes to the engine as an in-memory stream with its media type and a 200 status. A
 * page with a policy also gets a Content-Security-Policy header. Every failure ends the request
 * with a not-found error.
 */
#include "platform/gtk/asset_scheme.h"

#include <libsoup/soup.h>

#include <cstring>
#include <string>

#include "glib/owned.h"
#include "platform/core/gate.h"

namespace platform::gtk {
namespace {

void fail_request(WebKitURISchemeRequest* request, const char* message) {
  // Every failure, whatever its cause, is reported as G_IO_ERROR_NOT_FOUND, with the message as
  // its text.
  const glib::Owned<GError> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_cb(WebKitURISchemeRequest* request, gpointer data) {
  const auto* pages = static_cast<const PageTable*>(data);

  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A request whose URI is_local_address rejects is refused before the table is consulted.
  if (uri == nullptr || !is_local_address(uri, webkit_uri_scheme_request_get_scheme(request))) {
    fail_request(request, "only localhost is served");
    return;
  }

  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is looked up as the empty path.
  const CompressedPage* page = pages->lookup(path != nullptr ? path : "");
  if (page == nullptr) {
    fail_request(request, "page not available");
    return;
  }
  auto body = PageTable::decompress(*page);
  if (!body) {
    fail_request(request, "page not available");
    return;
  }

  const auto size = static_cast<gint64>(body->size());
  // The decompressed text moves to the heap and is owned by the GBytes. The free function deletes
  // it when the last reference goes, so the data outlives this callback for as long as the engine
  // reads the stream.
  auto* owned = new std::string(std::move(*body));
  const glib::Owned<GBytes> bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer s) { delete static_cast<std::string*>(s); },
      owned));
  glib::Owned<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));

  // The engine takes a bare media type here; the pages declare their character set themselves.
  std::string type(PageTable::content_type(page->path));
  // Keeps the part before the first ';', so "text/html; charset=utf-8" becomes "text/html". A type
  // without ';' stays whole, because find returns npos.
  type = type.substr(0, type.find(';'));
  glib::Owned<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  if (!page->content_security_policy.empty()) {
    // Served as a header, so the policy binds the page before any of its markup is parsed.
    const std::string policy(page->content_security_policy);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const std::string& scheme,
                           const PageTable& pages) {
  // The engine hands the pointer back untouched; serve_cb only reads through it.
  gpointer table = const_cast<PageTable*>(&pages);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  // No destroy notify is passed, so the engine never frees the table; its lifetime stays with the
  // caller.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_cb, table, nullptr);
}

}  // namespace platform::gtk
