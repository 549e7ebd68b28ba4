// The reachability probe: which host and port it knocks at, the order it tries addresses in, and
// real connections to loopback listeners that accept, refuse, or never answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/probe.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

// Each case gives an origin and the host and port expected from it, or none when the origin cannot
// be probed.
TEST(ProbeTarget, TakesTheServiceHostAndItsPortOr443) {
  struct Case {
    const char* origin;
    std::optional<std::pair<std::string, int>> expected;
  };
  for (const Case& c : {
           // Without an explicit port the probe uses 443, a trailing slash is dropped, brackets
           // around an IPv6 host are removed, and an empty origin or one with no scheme yields no
           // target.
           Case{"https://quevra.ai", std::pair{std::string("quevra.ai"), 443}},
           Case{"https://quevra.ai/", std::pair{std::string("quevra.ai"), 443}},
           Case{"http://127.0.0.1:47811", std::pair{std::string("127.0.0.1"), 47811}},
           Case{"https://[::1]:8443", std::pair{std::string("::1"), 8443}},
           Case{"", std::nullopt},
           Case{"quevra.ai", std::nullopt},
       }) {
    const auto target = probe_target(c.origin);
    ASSERT_EQ(target.has_value(), c.expected.has_value()) << c.origin;
    if (target) {
      EXPECT_EQ(target->host, c.expected->first) << c.origin;
      EXPECT_EQ(target->port, c.expected->second) << c.origin;
    }
  }
}

TEST(IsServiceAddress, SameSchemeHostAndPortOnly) {
  struct Case {
    const char* url;
    const char* origin;
    bool expected;
  };
  for (const Case& c : {
           // The host is compared without regard to case, and an explicit 443 counts the same as
           // no port on https; a port that merely begins with the same digits, another port,
           // another scheme, a host that only starts with the service host, or the origin buried
           // in a path is refused, and an empty origin matches nothing.
           Case{"https://quevra.ai/chat", "https://quevra.ai", true},
           Case{"https://QUEVRA.ai:443/canvas?x=1", "https://quevra.ai", true},
           Case{"http://127.0.0.1:47811/chat", "http://127.0.0.1:47811", true},
           Case{"http://127.0.0.1:478110/chat", "http://127.0.0.1:47811", false},
           Case{"http://127.0.0.1:47812/chat", "http://127.0.0.1:47811", false},
           Case{"http://quevra.ai/chat", "https://quevra.ai", false},
           Case{"https://quevra.ai.example/chat", "https://quevra.ai", false},
           Case{"https://evil.example/https://quevra.ai/", "https://quevra.ai", false},
           Case{"quevra://localhost/local.html", "https://quevra.ai", false},
           Case{"not a url", "https://quevra.ai", false},
           Case{"https://quevra.ai/chat", "", false},
       }) {
    EXPECT_EQ(is_service_address(c.url, c.origin), c.expected) << c.url << " of " << c.origin;
  }
}

// Builds an IPv4 loopback address inside SocketAddress's storage, with port and address in network
// byte order, and sets the length to an IPv4 address's size so that callers read only that part.
SocketAddress loopback(std::uint16_t port) {
  SocketAddress address;
  auto* in = reinterpret_cast<sockaddr_in*>(&address.address);
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.length = sizeof(sockaddr_in);
  return address;
}

// Reads the port back in host order; it assumes the address holds IPv4, as every address built by
// loopback does.
std::uint16_t port_of(const SocketAddress& address) {
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address.address)->sin_port);
}

TEST(AnyAddressConnects, TriesOneAtATimeInOrderAndStopsAtTheFirst) {
  struct Case {
    std::vector<bool> answers;  // what each address does
    bool reachable;
    std::vector<std::uint16_t> tried;
  };
  for (const Case& c : {
           // In the first case the first address fails and the second accepts, so ports 1 and 2
           // are tried and the third is never reached; an empty list is unreachable and tries
           // nothing.
           Case{{false, true, true}, true, {1, 2}},  // the first times out, the second accepts
           Case{{true, true}, true, {1}},
           Case{{false, false}, false, {1, 2}},
           Case{{}, false, {}},
       }) {
    std::vector<SocketAddress> addresses;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      // Address i gets loopback port i + 1, so the fake connector can find its answer at index
      // port − 1 and record the order of attempts by port.
      addresses.push_back(loopback(static_cast<std::uint16_t>(i + 1)));
    }
    std::vector<std::uint16_t> tried;
    const bool reachable = any_address_connects(
        addresses, [&](const SocketAddress& address, std::chrono::milliseconds timeout) {
          // Every attempt must be given the same fixed probe timeout.
          EXPECT_EQ(timeout, kProbeConnectTimeout);
          tried.push_back(port_of(address));
          return bool(c.answers.at(port_of(address) - 1));
        });
    EXPECT_EQ(reachable, c.reachable);
    EXPECT_EQ(tried, c.tried);
  }
}

// A listening socket on a free loopback port; `backlog_full` fills its queue so that a further
// connection is never answered, as from an address that drops packets.
class Listener {
 public:
  explicit Listener(bool backlog_full = false) {
    // Binding to port 0 lets the system choose a free port, which getsockname then reads back.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    SocketAddress address = loopback(0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address.address), address.length);
    ::listen(fd_, backlog_full ? 0 : 16);
    socklen_t length = sizeof address.address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address.address), &length);
    port_ = port_of(address);
    if (backlog_full) {
      for (int i = 0; i < 4; ++i) {
        // The filler connections are non-blocking so the constructor never waits on connects that
        // will not be accepted; they stay open until the destructor so that the queue stays full.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        SocketAddress to = loopback(port_);
        (void)::connect(filler, reinterpret_cast<sockaddr*>(&to.address), to.length);
        fillers_.push_back(filler);
      }
    }
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() {
    // Fillers are closed before the listening socket they are queued on.
    for (const int filler : fillers_) ::close(filler);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

TEST(ConnectOnce, OpensOnlyWhereSomethingAccepts) {
  const Listener accepting;
  EXPECT_TRUE(connect_once(loopback(accepting.port()), 1000ms));

  // The listener is destroyed at the end of its own scope, leaving a port with nothing listening,
  // so a connect there is refused at once.
  std::uint16_t closed_port = 0;
  {
    const Listener gone;
    closed_port = gone.port();
  }
  EXPECT_FALSE(connect_once(loopback(closed_port), 1000ms));

  const Listener silent(/*backlog_full=*/true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(connect_once(loopback(silent.port()), 300ms));
  // At least 250 ms must pass under a 300 ms timeout, showing the connect failed by waiting out
  // its time rather than being refused.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);

  // service_reachable goes from an origin to a connection; an origin that cannot be parsed is
  // unreachable without any connect.
  EXPECT_TRUE(service_reachable("http://127.0.0.1:" + std::to_string(accepting.port())));
  EXPECT_FALSE(service_reachable("http://127.0.0.1:" + std::to_string(closed_port)));
  EXPECT_FALSE(service_reachable("not an origin"));
}

}  // namespace
}  // namespace shell
