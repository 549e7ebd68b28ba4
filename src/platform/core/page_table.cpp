/*
 * Serves the built-in pages from a span of Brotli-compressed entries that the table does not own.
 * lookup resolves a request path to an entry by linear search, with fallbacks ending at the index
 * page. decompress turns that entry's stream into the bytes to send, and content_type names their
 * type by extension.
 */
#include "platform/core/page_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace platform {

namespace {

constexpr std::string_view kIndexPage = "/index.html";

}  // namespace

PageTable::PageTable(std::span<const CompressedPage> pages) : pages_(pages) {}

const CompressedPage* PageTable::lookup(std::string_view path) const {
  auto find = [this](std::string_view key) -> const CompressedPage* {
    auto it = std::find_if(pages_.begin(), pages_.end(),
                           [key](const CompressedPage& page) { return page.path == key; });
    return it == pages_.end() ? nullptr : &*it;
  };

  // Keys are absolute paths: "error.html" and "/error.html" name the same page.
  if (path.starts_with('/')) path.remove_prefix(1);
  // "" and "/" skip straight to the index page.
  if (!path.empty()) {
    const std::string key = "/" + std::string(path);
    if (path.ends_with('/')) {
      // A folder ("docs/") can only mean its index page.
      if (auto* page = find(key + "index.html")) return page;
    } else {
      // Example: "docs" tries "/docs", then "/docs.html", then "/docs/index.html", and falls back
      // to "/index.html".
      for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
        if (auto* page = find(candidate)) return page;
      }
    }
  }
  return find(kIndexPage);
}

base::Result<std::string> PageTable::decompress(const CompressedPage& page) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return base::fail("cannot start the page decoder");
  const auto damaged = [&page] {
    return base::fail("stored page " + std::string(page.path) + " is damaged");
  };

  std::string out;
  // Output comes in 16 KiB pieces appended to `out`, so a page of any size decodes with one fixed
  // buffer.
  std::array<std::uint8_t, std::size_t{16} * 1024> buffer;
  // The whole stream is given at once; the decoder advances next_in and lowers available_in as it
  // reads.
  std::size_t available_in = page.size;
  const std::uint8_t* next_in = page.data;
  for (;;) {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the page is not what was stored.
        if (available_in != 0) return damaged();
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The buffer filled up; the next round empties it, and decoding resumes where it stopped.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the whole stream was given: it is cut short
      case BROTLI_DECODER_RESULT_ERROR:
        return damaged();
    }
  }
}

std::string_view PageTable::content_type(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view content_type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // The first suffix in table order wins; an unlisted or missing extension gets
  // application/octet-stream.
  for (const Type& type : kTypes) {
    if (path.ends_with(type.extension)) return type.content_type;
  }
  return "application/octet-stream";
}

}  // namespace platform
