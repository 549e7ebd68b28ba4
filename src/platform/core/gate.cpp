/*
 * Decides which calls run. GrantTable reads a capability document into lists of grants kept per
 * command, and decide matches a Caller against the grants of that command, joining their scopes. A
 * grant matches only a caller of the same kind (built-in or remote), under a window pattern and,
 * when any are listed, a webview pattern. One glob matcher serves these patterns, remote URLs and
 * the opener's scope. from_capability refuses any document that is not for built-in pages, so
 * every table it builds holds only local grants.
 */
#include "platform/core/gate.h"

namespace platform {
namespace {

// An empty pattern list matches nothing.
bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  for (const auto& p : patterns) {
    if (glob_match(p, text)) return true;
  }
  return false;
}

bool grant_matches(const Grant& grant, const Caller& caller) {
  // Because of this line, a local grant never serves a remote caller, nor the reverse.
  if (grant.local != caller.local) return false;
  if (!grant.local && !glob_match(grant.remote_url, caller.url)) return false;
  // Window patterns are required: a grant with none matches no caller, unlike webviews just below.
  if (!any_match(grant.windows, caller.window_label)) return false;
  if (!grant.webviews.empty() && !any_match(grant.webviews, caller.webview_label)) return false;
  return true;
}

// A value that is not an array, or an array with any item that is not a string, fails with a
// message naming `what`, e.g. "windows must be a list of strings".
base::Result<std::vector<std::string>> string_list(const base::Json& value, std::string_view what) {
  const auto not_list = [&] {
    return base::fail(std::string(what) + " must be a list of strings");
  };
  if (!value.is_array()) return not_list();
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return not_list();
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

base::Result<GrantTable> GrantTable::from_capability(const base::Json& capability) {
  using base::Json;
  if (!capability.is_object()) return base::fail("capability must be an object");
  Grant common;
  common.local = capability.value("local", false);
  // Absent keys default to empty lists. Both lists are checked before the local flag, so a
  // malformed list is reported first.
  auto windows = string_list(capability.value("windows", Json::array()), "windows");
  if (!windows) return windows.failure();
  common.windows = std::move(*windows);
  auto webviews = string_list(capability.value("webviews", Json::array()), "webviews");
  if (!webviews) return webviews.failure();
  common.webviews = std::move(*webviews);
  if (!common.local) {
    return base::fail("capability grants nothing: only built-in pages may be granted");
  }

  const Json scopes = capability.value("scopes", Json::object());
  const Json permissions = capability.value("permissions", Json::object());
  if (!permissions.is_object() || !scopes.is_object()) {
    return base::fail("permissions and scopes must be objects");
  }
  GrantTable table;
  for (const auto& [facility, operations] : permissions.items()) {
    auto names = string_list(operations, facility);
    if (!names) return names.failure();
    for (const auto& operation : *names) {
      // Each grant copies the shared window and webview patterns; an operation listed twice gets
      // two identical grants.
      Grant grant = common;
      std::string command = facility;
      command += '.';
      command += operation;
      if (auto it = scopes.find(command); it != scopes.end()) {
        auto scope = string_list(*it, command);
        if (!scope) return scope.failure();
        grant.scope = std::move(*scope);
      }
      table.grants_[command].push_back(std::move(grant));
    }
  }
  // This is checked after all grants exist, so a scope key that names an operation not granted
  // fails the whole document.
  for (const auto& [command, _] : scopes.items()) {
    if (!table.grants_.contains(command)) {
      return base::fail("scope for a command that is not granted: " + command);
    }
  }
  return table;
}

const std::vector<Grant>* GrantTable::grants(std::string_view command) const {
  auto it = grants_.find(command);
  // The pointer is into the map and stays valid while the table lives.
  return it == grants_.end() ? nullptr : &it->second;
}

std::vector<std::string_view> GrantTable::commands() const {
  std::vector<std::string_view> commands;
  commands.reserve(grants_.size());
  // Names come in the map's order, so they are sorted.
  for (const auto& [command, _] : grants_) commands.emplace_back(command);
  return commands;
}

Decision decide(const GrantTable& table, std::string_view command, const Caller& caller,
                bool own_command) {
  Decision decision;
  // A built-in page calling one of the program's own commands runs it without any table entry.
  if (caller.local && own_command) {
    decision.kind = Decision::Kind::kRunOwnCommand;
    return decision;
  }
  bool granted = false;
  if (const auto* grants = table.grants(command)) {
    for (const Grant& grant : *grants) {
      if (!grant_matches(grant, caller)) continue;
      granted = true;
      if (grant.scope) {
        decision.scope.insert(decision.scope.end(), grant.scope->begin(), grant.scope->end());
      }
    }
  }
  // Own commands are never run as facilities: called from anything but a built-in page, they fall
  // through to refusal even when granted.
  if (granted && !own_command) {
    decision.kind = Decision::Kind::kRunFacility;
    return decision;
  }
  decision.kind = Decision::Kind::kRefuse;
  decision.refusal = "Command " + std::string(command) + " not allowed by ACL";
  return decision;
}

bool is_local_address(std::string_view url, std::string_view scheme) {
  // The engine hands addresses over normalised (scheme and host in lower case), so an exact
  // comparison is enough and nothing unusual slips through.
  const std::string origin = std::string(scheme) + "://localhost";
  if (!url.starts_with(origin)) return false;
  url.remove_prefix(origin.size());
  return url.empty() || url.front() == '/' || url.front() == '?' || url.front() == '#';
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear in practice, no recursion.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns) {
  // An empty pattern list lets no URL through.
  return any_match(patterns, url);
}

}  // namespace platform
