// The permission gate of the bridge: which page may run which command. Decided on what the
// engine knows about the calling document (its window, and whether it is a built-in page), never
// on anything the page sends. Free of GTK and WebKit.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace platform {

struct Grant {
  bool local = true;                  // granted to built-in pages; otherwise to remote_url pages
  std::string remote_url;             // URL pattern for a remote grant
  std::vector<std::string> windows;   // window-label glob patterns
  std::vector<std::string> webviews;  // webview-label glob patterns; empty matches any
  std::optional<std::vector<std::string>> scope;  // values the command checks its arguments against
};

// Every allowed facility operation ("<facility>.<operation>") with its grants. There are no
// denials: what is not in the table is refused.
class GrantTable {
 public:
  // Reads a capability document: {"windows": [...], "local": true, "permissions":
  // {"facility": ["operation", ...]}, "scopes": {"facility.operation": [...]}}.
  static base::Result<GrantTable> from_capability(const base::Json& capability);

  const std::vector<Grant>* grants(std::string_view command) const;
  // Every granted command, in order.
  std::vector<std::string_view> commands() const;
  std::size_t size() const { return grants_.size(); }

 private:
  std::map<std::string, std::vector<Grant>, std::less<>> grants_;
};

struct Caller {
  std::string window_label;
  std::string webview_label;
  bool local = false;  // the calling document is a built-in page in the top frame
  std::string url;     // the calling page's address, for remote grants
};

struct Decision {
  enum class Kind { kRunOwnCommand, kRunFacility, kRefuse };
  Kind kind = Kind::kRefuse;
  std::vector<std::string> scope;  // joined scopes of the matching grants
  std::string refusal;             // "Command {} not allowed by ACL"
};

// `own_command` tells whether the name is one of the program's own commands.
Decision decide(const GrantTable& table, std::string_view command, const Caller& caller,
                bool own_command);

// Whether `url` is an address of the local asset origin `scheme`://localhost, which serves the
// built-in pages: no port, no user, nothing but "localhost" between "//" and the path.
bool is_local_address(std::string_view url, std::string_view scheme);

// Glob match of `*` (any run) and `?` (one character) over the whole text.
bool glob_match(std::string_view pattern, std::string_view text);

// The opener's scope: a pattern is a scheme followed by anything ("https://*", "tel:*").
bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns);

}  // namespace platform
