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

}  // namespace shell
