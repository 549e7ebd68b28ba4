/*
 * Checks whether the service host accepts a TCP connection, and switches the main window to the
 * local offline page when it does not. The origin is parsed into host and port and then resolved.
 * Each address is tried with a non-blocking connect bounded by poll. The start-up probe runs on a
 * detached thread and posts its result back to the event loop. A failed load of a service address
 * reaches the same offline page through the load-failure hook.
 */
#include "shell/probe.h"

#include <fcntl.h>
#include <glib.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "config/app_config.h"
#include "glib/owned.h"
#include "shell/window_ops.h"

namespace shell {

std::optional<ProbeTarget> probe_target(std::string_view service_origin) {
  const std::string origin(service_origin);
  // g_uri_parse accepts only absolute URIs, so an origin without a scheme yields no target.
  const glib::Owned<GUri> uri(g_uri_parse(origin.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri || g_uri_get_host(uri.get()) == nullptr || *g_uri_get_host(uri.get()) == '\0') {
    return std::nullopt;
  }
  ProbeTarget target;
  target.host = g_uri_get_host(uri.get());
  // GLib reports an unnamed port as -1, which leaves the 443 default in place.
  const int port = g_uri_get_port(uri.get());
  if (port > 0) target.port = static_cast<std::uint16_t>(port);
  return target;
}

std::vector<SocketAddress> resolve(const ProbeTarget& target) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(target.port);
  // The port is passed as a numeric service string; AF_UNSPEC lets both IPv4 and IPv6 answers come
  // back.
  if (::getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found) != 0) return {};
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
  std::vector<SocketAddress> addresses;
  for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
    SocketAddress address;
    // Each address is copied into sockaddr_storage, which fits any family, so the vector stays
    // valid after the resolver's list is freed.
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
  // The descriptor is closed on every return, including after a successful connect, so nothing is
  // ever sent.
  const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* owned) {
    ::close(*owned);
    delete owned;
  });
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0) {
    return true;
  }
  // EINPROGRESS means the connect goes on in the background; any other error fails this address.
  if (errno != EINPROGRESS) return false;
  pollfd watched{fd, POLLOUT, 0};
  int ready = 0;
  // A signal interrupting poll restarts it, each time with the full timeout.
  do {
    ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  // Zero means the timeout passed, and a negative value means poll failed; both count as not
  // connected.
  if (ready <= 0) return false;
  int error = 0;
  socklen_t length = sizeof error;
  // Writability alone does not prove success: SO_ERROR holds the outcome of the background
  // connect, for example ECONNREFUSED when the port is closed.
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
  // A failed resolution gives an empty list, which falls through the loop and reads as
  // unreachable.
  return any_address_connects(resolve(*target), connect_once);
}

void probe_service(platform::App& app) {
  // The thread takes copies only: the application may be gone by the time the probe ends, and
  // the posted task then does not run.
  std::thread([origin = app.context().config->service_origin, post = app.main_thread(),
               owner = app.lifetime(), target = &app] {
    if (service_reachable(origin)) return;
    post(owner, [target] { show_offline_page(*target); });
  }).detach();
}

namespace {

std::string offline_page_url(const platform::App& app) {
  return app.context().config->local_origin + "error.html";
}

}  // namespace

void show_offline_page(platform::App& app) {
  // A failed load of the web app may have put the offline page there already, or on its way:
  // loading it again would only start it over.
  const platform::Window* window = app.window(kMainWindow);
  // Exact string equality with local_origin + "error.html"; any other URL, or no window, leads on
  // to the navigation.
  if (window != nullptr && window->url() == offline_page_url(app)) return;
  navigate_main_window(app, offline_page_url(app));
}

bool is_service_address(std::string_view url, std::string_view service_origin) {
  // Normalised, an omitted port reads as the scheme's own, so https://host and https://host:443
  // are one origin.
  const auto parse = [](std::string_view text) {
    const std::string owned(text);
    return glib::Owned<GUri>(g_uri_parse(owned.c_str(), G_URI_FLAGS_SCHEME_NORMALIZE, nullptr));
  };
  const glib::Owned<GUri> page = parse(url);
  const glib::Owned<GUri> service = parse(service_origin);
  // Either text failing to parse counts as a different origin.
  if (!page || !service) return false;
  const char* page_host = g_uri_get_host(page.get());
  const char* service_host = g_uri_get_host(service.get());
  return page_host != nullptr && service_host != nullptr &&
         g_strcmp0(g_uri_get_scheme(page.get()), g_uri_get_scheme(service.get())) == 0 &&
         g_ascii_strcasecmp(page_host, service_host) == 0 &&
         g_uri_get_port(page.get()) == g_uri_get_port(service.get());
}

bool show_offline_page_for_failed_load(platform::App& app, platform::Window& window,
                                       std::string_view url) {
  // Failures outside the service origin return false, so the engine keeps its own handling; for
  // the service, navigate's result is returned.
  if (!is_service_address(url, app.context().config->service_origin)) return false;
  return window.navigate(offline_page_url(app));
}

}  // namespace shell
