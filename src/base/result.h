// The program's one way of reporting failure: a value, or one human-readable message. Every
// caller either passes the message on or puts it into a sentence of its own; the few that act
// differently on one sort of failure read its kind instead of the message's wording.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace base {

// The sorts of failure that some caller tells apart. Most failures are kOther.
enum class FailureKind {
  kOther,
  kTooLarge,     // more bytes than a limit allows
  kNotAFolder,   // a path that had to name a folder names something else
  kNotFound,     // nothing exists under the name
  kEscapesRoot,  // the path leads out of the folder it had to stay in
  kSpecialFile,  // a socket, FIFO or device that cannot be opened as a file
  kNotALink,     // a name that had to be a symbolic link is something else
  kUnsupported,  // the system lacks what was asked of it
  kTryAgain,     // a race with another change; the same request may succeed later
};

struct Failure {
  std::string message;
  FailureKind kind = FailureKind::kOther;
};

inline Failure fail(std::string message, FailureKind kind = FailureKind::kOther) {
  return Failure{std::move(message), kind};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}            // NOLINT(google-explicit-constructor)
  Result(Failure failure) : state_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<T>(state_); }
  T& value() & { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  const std::string& error() const { return std::get<Failure>(state_).message; }
  FailureKind kind() const { return std::get<Failure>(state_).kind; }
  // The failure as it is, kind included, for passing on unchanged.
  Failure failure() const { return std::get<Failure>(state_); }

 private:
  std::variant<T, Failure> state_;
};

// For operations that succeed without a value.
struct Done {};
using Status = Result<Done>;
inline Status ok() { return Done{}; }

}  // namespace base
