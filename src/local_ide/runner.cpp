#include "local_ide/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "base/os_error.h"
#include "base/unique_fd.h"
#include "local_ide/unicode_text.h"
#include "local_ide/utf8.h"

// POSIX leaves it undeclared.
extern char**
    environ;  // NOLINT(readability-redundant-declaration,cppcoreguidelines-avoid-non-const-global-variables)

namespace local_ide {
namespace {

using Clock = std::chrono::steady_clock;

class SpawnFileActions {
 public:
  SpawnFileActions() : ready_(::posix_spawn_file_actions_init(&actions_) == 0) {}
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  SpawnFileActions(SpawnFileActions&&) = delete;
  SpawnFileActions& operator=(SpawnFileActions&&) = delete;
  ~SpawnFileActions() {
    if (ready_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  bool ready() const { return ready_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ready_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() : ready_(::posix_spawnattr_init(&attributes_) == 0) {}
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  SpawnAttributes(SpawnAttributes&&) = delete;
  SpawnAttributes& operator=(SpawnAttributes&&) = delete;
  ~SpawnAttributes() {
    if (ready_) ::posix_spawnattr_destroy(&attributes_);
  }
  bool ready() const { return ready_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ready_ = false;
};

// One output stream of the child: the read end of its pipe and the bytes kept so far.
class OutputStream {
 public:
  OutputStream(base::UniqueFd fd, std::size_t cap) : fd_(std::move(fd)), cap_(cap) {}

  bool open() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

  // Reads what the pipe holds, without waiting, up to `budget` bytes so that a fast writer cannot
  // keep the caller from looking at the program. End of file and read errors end the stream.
  void read_available(std::size_t budget = 1U << 20U) {
    while (open() && budget > 0) {
      const std::size_t got = read_once(budget);
      if (got == 0) return;
      budget -= std::min(budget, got);
    }
  }

  // Reads the bytes that the pipe holds at this moment and no more. Used once the program has
  // ended: processes that it started may still hold the pipe open and keep writing, and
  // collection must not wait for them.
  void read_snapshot() {
    if (!open()) return;
    int pending = 0;
    if (::ioctl(fd_.get(), FIONREAD, &pending) != 0 || pending <= 0) return;
    read_available(static_cast<std::size_t>(pending));
  }

  std::string text() const { return utf8_lossy(kept_); }

 private:
  // One read(); returns the number of bytes read, 0 when nothing is there now or the stream ended.
  std::size_t read_once(std::size_t budget) {
    std::array<char, 65536> buffer{};
    const ssize_t n = ::read(fd_.get(), buffer.data(), std::min(buffer.size(), budget));
    if (n > 0) {
      const std::size_t room = cap_ - std::min(cap_, kept_.size());
      kept_.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
      return static_cast<std::size_t>(n);
    }
    if (n < 0 && (errno == EINTR)) return read_once(budget);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    fd_.reset();  // end of file, or a read error that ends this stream's collection in silence
    return 0;
  }

  base::UniqueFd fd_;
  std::size_t cap_;
  std::string kept_;
};

struct Pipe {
  base::UniqueFd read_end;
  base::UniqueFd write_end;
};

// The descriptor, kept clear of 0, 1 and 2 so that the child's dup2 onto them always moves it.
base::Result<base::UniqueFd> clear_of_standard(base::UniqueFd fd) {
  if (fd.get() > 2) return fd;
  base::UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
  if (!moved) return base::fail(base::os_error_text(errno));
  return moved;
}

// A pipe whose two ends are closed on exec, so no other child inherits them by accident.
base::Result<Pipe> make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return base::fail(base::os_error_text(errno));
  auto read_end = clear_of_standard(base::UniqueFd(ends[0]));
  auto write_end = clear_of_standard(base::UniqueFd(ends[1]));
  if (!read_end) return read_end.failure();
  if (!write_end) return write_end.failure();
  if (::fcntl(read_end->get(), F_SETFL, O_NONBLOCK) != 0) {
    return base::fail(base::os_error_text(errno));
  }
  return Pipe{std::move(*read_end), std::move(*write_end)};
}

// A program ended by a signal reports 128 plus the signal number, as shells do (SIGKILL: 137).
int exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A descriptor that becomes readable when the child ends, so the loop notices at once instead of
// at the next look; an invalid one (older kernels) leaves only the regular looks.
base::UniqueFd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return base::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return base::UniqueFd();
#endif
}

base::Failure cannot_start(const std::string& program, const std::string& reason) {
  return base::fail("failed to start '" + program + "': " + reason);
}

// The argument vector of exec is declared with mutable strings but never written to.
char* c_arg(const std::string& text) {
  return const_cast<char*>(text.c_str());  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

// Finds a bare program name in the folders of PATH, as the shell would, but only in folders given
// as absolute paths: an empty or relative entry would name a folder relative to the project, and
// let a file planted there run under a familiar name. Fails with the system error: ENOENT's when
// the name is found nowhere, EACCES's when it is found only without execute permission.
base::Result<std::string> find_program(const std::string& name) {
  const char* variable = std::getenv("PATH");
  std::string path_list;
  if (variable != nullptr) {
    path_list = variable;
  } else {
    // The system's default search path, as exec*p() takes it when PATH is unset.
    path_list.resize(::confstr(_CS_PATH, nullptr, 0));
    if (!path_list.empty()) {
      ::confstr(_CS_PATH, path_list.data(), path_list.size());
      path_list.pop_back();  // the terminating NUL
    }
  }
  int error = ENOENT;
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    const std::string folder = path_list.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder.front() != '/') continue;
    std::string candidate = folder;
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    if (::access(candidate.c_str(), X_OK) != 0) {
      error = EACCES;
      continue;
    }
    return candidate;
  }
  return base::fail(base::os_error_text(error));
}

// Starts the program found at `executable` under the name `program`: its pid, or the system error.
base::Result<pid_t> spawn(int working_folder, const std::string& executable,
                          const std::string& program, const std::vector<std::string>& args,
                          int stdout_fd, int stderr_fd) {
  SpawnFileActions actions;
  SpawnAttributes attributes;
  if (!actions.ready() || !attributes.ready()) return base::fail(base::os_error_text(ENOMEM));
  // Standard input reads end of file at once; the output streams go to our pipes; every other
  // descriptor of this process stays out of the child, even one opened elsewhere without
  // close-on-exec.
  posix_spawn_file_actions_t* files = actions.get();
  int error = ::posix_spawn_file_actions_addopen(files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(files, stdout_fd, STDOUT_FILENO);
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(files, stderr_fd, STDERR_FILENO);
  // The working folder is entered through its descriptor: it is the folder that was opened, even
  // if its path now names another one. It must come before the descriptors are closed.
  if (error == 0) error = ::posix_spawn_file_actions_addfchdir_np(files, working_folder);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(files, STDERR_FILENO + 1);
#endif
  // The child starts with no blocked signals and every signal at its default action: a GUI
  // process commonly ignores SIGPIPE, and a program that inherited that would misbehave in its
  // own pipelines.
  posix_spawnattr_t* attrs = attributes.get();
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  if (error == 0) error = ::posix_spawnattr_setsigmask(attrs, &none);
  if (error == 0) error = ::posix_spawnattr_setsigdefault(attrs, &all);
  if (error == 0)
    error = ::posix_spawnattr_setflags(attrs, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (error != 0) return base::fail(base::os_error_text(error));

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(c_arg(program));
  for (const auto& arg : args) argv.push_back(c_arg(arg));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // glibc reports a failed exec as the result of this call.
  error = ::posix_spawn(&pid, executable.c_str(), files, attrs, argv.data(), environ);
  if (error != 0) return base::fail(base::os_error_text(error));
  return pid;
}

bool holds_nul(const std::string& program, const std::vector<std::string>& args) {
  if (program.find('\0') != std::string::npos) return true;
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg.find('\0') != std::string::npos; });
}

}  // namespace

base::Result<RunResult> run_program(int working_folder, const std::string& program,
                                    const std::vector<std::string>& args, const RunLimits& limits) {
  // The system takes arguments as C strings; a NUL would silently cut one short and could turn
  // it into another program or another argument.
  if (holds_nul(program, args)) {
    return cannot_start(program, "program name or argument contains a NUL byte");
  }
  // A name with a slash is a path and is taken as it is; the command lets only bare names through.
  std::string executable = program;
  if (program.find('/') == std::string::npos) {
    auto found = find_program(program);
    if (!found) return cannot_start(program, found.error());
    executable = std::move(*found);
  }
  auto out_pipe = make_pipe();
  if (!out_pipe) return cannot_start(program, out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return cannot_start(program, err_pipe.error());
  Pipe& out = *out_pipe;
  Pipe& err = *err_pipe;

  const auto spawned =
      spawn(working_folder, executable, program, args, out.write_end.get(), err.write_end.get());
  if (!spawned) return cannot_start(program, spawned.error());
  const pid_t pid = *spawned;
  const auto start = Clock::now();
  // Only the child holds the write ends now, so the pipes end when it (and whatever it started)
  // closes them.
  out.write_end.reset();
  err.write_end.reset();

  OutputStream stdout_stream(std::move(out.read_end), limits.output_cap);
  OutputStream stderr_stream(std::move(err.read_end), limits.output_cap);
  const base::UniqueFd pidfd = open_pidfd(pid);

  RunResult result;
  for (;;) {
    int status = 0;
    const pid_t seen = ::waitpid(pid, &status, WNOHANG);
    if (seen < 0) {
      if (errno == EINTR) continue;
      // The program is left to run on its own; its pipes close with this call.
      return base::fail("error waiting for command: " + base::os_error_text(errno));
    }
    if (seen == pid) {
      result.code = exit_code(status);
      break;
    }
    const auto elapsed = Clock::now() - start;
    if (elapsed >= limits.time_limit) {
      // Only the program itself is stopped; processes that it started keep running. Failures of
      // kill() and of the wait are not reported: the result is the time-out either way.
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.code = -1;
      result.timed_out = true;
      break;
    }

    // Sleep until the next look, waking early to drain output (so a program that writes more
    // than a pipe holds is never held up) or when the program ends.
    const auto remaining =
        std::chrono::ceil<std::chrono::milliseconds>(limits.time_limit - elapsed);
    const auto wait = std::min(limits.poll_interval, remaining);
    std::array<pollfd, 3> watched{};
    nfds_t count = 0;
    if (stdout_stream.open()) watched.at(count++) = {stdout_stream.fd(), POLLIN, 0};
    if (stderr_stream.open()) watched.at(count++) = {stderr_stream.fd(), POLLIN, 0};
    if (pidfd) watched.at(count++) = {pidfd.get(), POLLIN, 0};
    if (count == 0) {
      std::this_thread::sleep_for(wait);
      continue;
    }
    if (::poll(watched.data(), count, static_cast<int>(wait.count())) < 0 && errno != EINTR) {
      std::this_thread::sleep_for(wait);
    }
    stdout_stream.read_available();
    stderr_stream.read_available();
  }

  stdout_stream.read_snapshot();
  stderr_stream.read_snapshot();
  result.stdout_text = stdout_stream.text();
  result.stderr_text = stderr_stream.text();
  return result;
}

base::Result<RunResult> run_program(const std::string& working_folder, const std::string& program,
                                    const std::vector<std::string>& args, const RunLimits& limits) {
  const base::UniqueFd folder(::open(working_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return cannot_start(program, base::os_error_text(errno));
  return run_program(folder.get(), program, args, limits);
}

base::Result<RunResult> run_command(const ProjectRoot& root, const std::string& program,
                                    const std::vector<std::string>& args, const RunLimits& limits) {
  const auto opened = available_root(root);
  if (!opened) return opened.failure();

  // The name runs as the user saw it approved: one that is not plain is refused, never trimmed,
  // since a name padded with line breaks or hidden characters reads as something else.
  if (program.empty()) return base::fail("empty command");
  if (!is_plain_name(program)) {
    return base::fail(
        "command must be a plain program name (no white space, control or invisible "
        "characters)");
  }
  if (program.find_first_of("/\\") != std::string::npos) {
    return base::fail("command must be a bare program name (no path separators)");
  }
  return run_program((*opened)->fd(), program, args, limits);
}

}  // namespace local_ide
