// The built-in pages, stored Brotli-compressed in the program and served from the local asset
// origin. Free of GTK and WebKit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

struct CompressedPage {
  std::string_view path;  // absolute path on the local asset origin, e.g. "/error.html"
  const std::uint8_t* data;
  std::size_t size;
  // The Content-Security-Policy header the page is served with; empty for none.
  std::string_view content_security_policy = {};
};

// The table compiled into the program (generated at build time from the bundled pages).
std::span<const CompressedPage> built_in_pages();

class PageTable {
 public:
  explicit PageTable(std::span<const CompressedPage> pages);

  // The page that answers a request for `path` (the URI's path, "" or starting with "/"; one
  // leading "/" is optional): the path itself, then path + ".html", then path + "/index.html"
  // (a folder path such as "docs/" tries only its "index.html"), and last "index.html".
  // Returns nothing only when the table has no index page either.
  const CompressedPage* lookup(std::string_view path) const;

  // The served bytes of a page: its Brotli stream decompressed. Fails with "stored page {} is
  // damaged" (its path) when the stream does not decompress to exactly one whole stream.
  static base::Result<std::string> decompress(const CompressedPage& page);

  // The content type for a page path, by its extension ("text/html; charset=utf-8" for the
  // built-in pages).
  static std::string_view content_type(std::string_view path);

 private:
  std::span<const CompressedPage> pages_;
};

}  // namespace platform
