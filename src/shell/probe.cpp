#include "shell/probe.h"

#include <fcntl.h>
#include <glib.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace shell {

std::optional<ProbeTarget> probe_target(std::string_view service_origin) {
  const std::string origin(service_origin);
  g_autoptr(GUri) uri = g_uri_parse(origin.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr || g_uri_get_host(uri) == nullptr || *g_uri_get_host(uri) == '\0') {
    return std::nullopt;
  }
  ProbeTarget target;
  target.host = g_uri_get_host(uri);
  const int port = g_uri_get_port(uri);
  if (port > 0) target.port = static_cast<std::uint16_t>(port);
  return target;
}

std::vector<SocketAddress> resolve(const ProbeTarget& target) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(target.port);
  if (::getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found) != 0) return {};
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
  std::vector<SocketAddress> addresses;
  for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
    SocketAddress address;
    std::memcpy(&address.address, info->ai_addr, info->ai_addrlen);
    address.length = info->ai_addrlen;
    addresses.push_back(address);
  }
  return addresses;
}

bool connect_once(const SocketAddress& address, std::chrono::milliseconds timeout) {
  const int fd =
      ::socket(address.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) return false;
  const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* owned) {
    ::close(*owned);
    delete owned;
  });
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0) {
    return true;
  }
  if (errno != EINPROGRESS) return false;
  pollfd watched{fd, POLLOUT, 0};
  int ready = 0;
  do {
    ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool any_address_connects(const std::vector<SocketAddress>& addresses, const Connector& connect,
                          std::chrono::milliseconds timeout) {
  for (const auto& address : addresses) {
    if (connect(address, timeout)) return true;
  }
  return false;
}

bool service_reachable(std::string_view service_origin) {
  const auto target = probe_target(service_origin);
  if (!target) return false;
  return any_address_connects(resolve(*target), connect_once);
}

}  // namespace shell
