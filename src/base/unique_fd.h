// Sole ownership of one file descriptor: closed when the owner goes away.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/os_error.h"
#include "base/result.h"

namespace base {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }

  // Closes the owned descriptor (its close error is lost; use close() where it matters) and
  // takes `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

  // Closes the descriptor and reports close()'s own result, for writers that must know whether
  // the data reached the file. A failure's message is the system error (os_error_text).
  Status close() {
    if (fd_ < 0) return ok();
    if (::close(std::exchange(fd_, -1)) != 0) return fail(os_error_text(errno));
    return ok();
  }

 private:
  int fd_ = -1;
};

}  // namespace base
