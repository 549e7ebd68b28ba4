// A loopback HTTP server that answers each path with prepared bytes, and can stop sending halfway
// to play a server that stalls. It records the paths it was asked for.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace update::testing {

class UpdateServer {
 public:
  struct Answer {
    std::string bytes;                            // the whole raw response
    std::size_t stall_after = std::string::npos;  // stop sending after this many bytes
    std::chrono::milliseconds delay{0};           // wait this long before answering
  };

  UpdateServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The pipe that stops the server thread: without it the destructor could not end the thread.
    if (::pipe2(stop_, O_CLOEXEC) != 0) std::abort();
    thread_ = std::thread([this] { serve(); });
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;
  ~UpdateServer() {
    if (::write(stop_[1], "x", 1) != 1) std::abort();
    thread_.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void answer(const std::string& path, Answer answer) {
    const std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  static Answer status(int code, const std::string& body = "",
                       const std::string& extra_headers = "") {
    return Answer{"HTTP/1.1 " + std::to_string(code) +
                  " X\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body};
  }
  std::vector<std::string> asked() const {
    const std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  // Waits for the listener or the stop pipe; false once stopped.
  bool wait_for(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    ::poll(fds, 2, -1);
    return (fds[1].revents & POLLIN) == 0;
  }

  void serve() {
    while (wait_for(listener_)) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos && wait_for(connection)) {
        const ssize_t n = ::read(connection, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      const std::size_t start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      Answer answer = status(404);
      {
        const std::lock_guard lock(mutex_);
        asked_.push_back(path);
        if (const auto found = answers_.find(path); found != answers_.end()) answer = found->second;
      }
      std::this_thread::sleep_for(answer.delay);
      const std::size_t send = std::min(answer.stall_after, answer.bytes.size());
      for (std::size_t done = 0; done < send;) {
        const ssize_t n = ::send(connection, answer.bytes.data() + done, send - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      if (answer.stall_after != std::string::npos) {
        // Keeps the connection open without a further byte, until the client gives up.
        pollfd fds[2] = {{connection, POLLRDHUP, 0}, {stop_[0], POLLIN, 0}};
        ::poll(fds, 2, 10000);
      }
      ::close(connection);
    }
  }

  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> asked_;
  std::thread thread_;
};

}  // namespace update::testing
