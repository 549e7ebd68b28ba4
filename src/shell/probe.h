// The reachability probe: whether the service host accepts a TCP connection at all. Nothing is
// sent; a connection that opens is closed at once.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"

namespace shell {

// Each address gets this long to accept a connection.
inline constexpr std::chrono::milliseconds kProbeConnectTimeout{5000};

struct ProbeTarget {
  std::string host;
  std::uint16_t port = 443;
};

// The host of the service origin and the port to knock at: the origin's own port when it names
// one (a test build points at loopback), else 443. Nothing when the origin has no host.
std::optional<ProbeTarget> probe_target(std::string_view service_origin);

struct SocketAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// The system resolver's addresses for the target, in its order; none when resolution fails.
std::vector<SocketAddress> resolve(const ProbeTarget& target);

// Opens a TCP connection within `timeout` and closes it without sending anything.
bool connect_once(const SocketAddress& address, std::chrono::milliseconds timeout);

using Connector = std::function<bool(const SocketAddress&, std::chrono::milliseconds)>;

// Tries the addresses in order, one connection at a time; true at the first that connects.
bool any_address_connects(const std::vector<SocketAddress>& addresses, const Connector& connect,
                          std::chrono::milliseconds timeout = kProbeConnectTimeout);

// The whole probe: resolve, then try each address. An empty host, a failed resolution and
// addresses that all fail count as unreachable.
bool service_reachable(std::string_view service_origin);

// The start-up probe, on a thread of its own that nobody waits for: when the service is
// unreachable it posts show_offline_page to the event-loop thread. The window never waits for it.
void probe_service(platform::App& app);

// Navigates `main` to the offline page, whatever page it shows. On the event-loop thread.
void show_offline_page(platform::App& app);

// Whether `url` is an address of the service origin: the same scheme, host and port.
bool is_service_address(std::string_view url, std::string_view service_origin);

// A page of the service origin that fails to load, at any time and however it was reached, is
// replaced by the offline page, whose retry goes back to the web app. Other failures stay the
// engine's (false). On the event-loop thread.
bool show_offline_page_for_failed_load(platform::App& app, platform::Window& window,
                                       std::string_view url);

}  // namespace shell
