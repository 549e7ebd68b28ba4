// Running programs: no shell, arguments unchanged, bounded output, the time limit, and a program
// whose own children outlive it.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "local_ide/runner.h"

namespace local_ide::testing {
namespace {

using std::chrono::milliseconds;

base::Result<RunResult> run(Workspace& workspace, const std::string& program,
                            const std::vector<std::string>& args, const RunLimits& limits = {}) {
  return run_command(workspace.root, program, args, limits);
}

RunResult run_ok(Workspace& workspace, const std::string& program,
                 const std::vector<std::string>& args, const RunLimits& limits = {}) {
  auto result = run(workspace, program, args, limits);
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? std::move(result).value() : RunResult{};
}

struct RefusedCase {
  std::string program;
  std::string expected;
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c) {
  return out << '"' << c.program << '"';
}

class RefusedNames : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedNames, StartNothing) {
  const auto& c = GetParam();
  Workspace workspace;
  // Each of these would leave a marker behind if it were started.
  const std::string script = "#!/bin/sh\ntouch started\n";
  for (const char* name : {"build.sh", "bin/tool", "bin\\tool"}) {
    put_file(workspace.project / name, script);
    fs::permissions(workspace.project / name, fs::perms::owner_all);
  }
  workspace.open();
  const auto result = run(workspace, c.program, {});
  EXPECT_EQ(result.ok() ? "(ran)" : result.error(), c.expected);
  EXPECT_FALSE(fs::exists(workspace.project / "started"));
}

constexpr const char* kSeparators = "command must be a bare program name (no path separators)";
constexpr const char* kNotPlain =
    "command must be a plain program name (no white space, control or invisible characters)";

// A name is run as it was approved or not at all: padding, line breaks and characters that show
// as nothing are refused, not trimmed away, since each would make the card read differently from
// what runs ("sh" after thirty line breaks shows as an empty "$ " line).
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedNames,
    ::testing::Values(
        RefusedCase{"", "empty command"}, RefusedCase{"   ", kNotPlain},
        RefusedCase{"\t\r\n", kNotPlain}, RefusedCase{std::string(30, '\n') + "sh", kNotPlain},
        RefusedCase{" \u00A0sh\t ", kNotPlain}, RefusedCase{"sh ", kNotPlain},
        RefusedCase{"touch started", kNotPlain}, RefusedCase{"\u3000\u00A0\u2003", kNotPlain},
        RefusedCase{"s\u200Bh", kNotPlain}, RefusedCase{"\u202Ehs", kNotPlain},
        RefusedCase{"sh\u2028", kNotPlain}, RefusedCase{"\u3164", kNotPlain},
        RefusedCase{std::string("sh\0x", 4), kNotPlain}, RefusedCase{"sh\x7F", kNotPlain},
        RefusedCase{"\xFFsh", kNotPlain}, RefusedCase{"./build.sh", kSeparators},
        RefusedCase{"bin/tool", kSeparators}, RefusedCase{"bin\\tool", kSeparators},
        RefusedCase{" /bin/true ", kNotPlain}));

TEST(RunCommand, MissingProgramFailsToStartWithItsName) {
  Workspace workspace;
  workspace.open();
  const auto result = run(workspace, "no-such-program-quevra", {});
  EXPECT_EQ(result.ok() ? "(ran)" : result.error(),
            "failed to start 'no-such-program-quevra': No such file or directory (os error 2)");
}

TEST(RunCommand, ArgumentsArriveUnchangedWithoutAShell) {
  Workspace workspace;
  put_file(workspace.project / "a.txt", "");  // something for a * to match if a shell expanded it
  workspace.open();
  const std::vector<std::string> args = {"two words", "\"quoted\"", "'single'", "&&",      "*",
                                         "$HOME",     "a;b",        "",         " padded "};
  std::vector<std::string> printf_args = {"[%s]\\n"};
  printf_args.insert(printf_args.end(), args.begin(), args.end());
  const RunResult result = run_ok(workspace, "printf", printf_args);
  std::string expected;
  for (const auto& arg : args) expected += "[" + arg + "]\n";
  EXPECT_EQ(result.stdout_text, expected);
}

struct ExitCase {
  std::string script;
  int code;
};

std::ostream& operator<<(std::ostream& out, const ExitCase& c) { return out << c.script; }

class ExitCodes : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodes, AreReportedNotFailed) {
  Workspace workspace;
  workspace.open();
  const RunResult result = run_ok(workspace, "sh", {"-c", GetParam().script});
  EXPECT_EQ(result.code, GetParam().code);
  EXPECT_FALSE(result.timed_out);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitCodes,
                         ::testing::Values(ExitCase{"exit 0", 0}, ExitCase{"exit 3", 3},
                                           ExitCase{"exit 255", 255},
                                           // Ended by a signal: 128 + its number, as shells say.
                                           ExitCase{"kill -TERM $$", 128 + SIGTERM},
                                           ExitCase{"kill -KILL $$", 128 + SIGKILL}));

TEST(RunCommand, RunsInTheCanonicalRootWithTheInheritedEnvironment) {
  Workspace workspace;
  fs::create_directory_symlink(workspace.project, workspace.temp.path() / "via_link");
  const auto opened = open_folder(workspace.root, (workspace.temp.path() / "via_link").string());
  ASSERT_TRUE(opened.ok()) << opened.error();
  ASSERT_EQ(::setenv("QUEVRA_RUNNER_TEST", "inherited value", 1), 0);
  const RunResult result =
      run_ok(workspace, "sh", {"-c", "/bin/pwd -P; echo \"$QUEVRA_RUNNER_TEST\""});
  ::unsetenv("QUEVRA_RUNNER_TEST");
  EXPECT_EQ(result.stdout_text, workspace.project.string() + "\ninherited value\n");
}

// An empty or relative entry in PATH names a folder relative to the project; a program planted
// there under a familiar name must not run in its place.
TEST(RunCommand, RelativePathEntriesAreNotSearched) {
  Workspace workspace;
  for (const char* name : {"git", "bin/git"}) {
    put_file(workspace.project / name, "#!/bin/sh\ntouch planted-ran\n");
    fs::permissions(workspace.project / name, fs::perms::owner_all);
  }
  workspace.open();
  const char* saved = std::getenv("PATH");
  const std::string saved_path = saved != nullptr ? saved : "";
  struct Case {
    const char* path;
    const char* program;
    const char* expected;  // the output, or the failure
  };
  for (const Case& c : {
           Case{":/usr/bin", "git", nullptr},
           Case{"bin:.:/usr/bin", "git", nullptr},
           Case{".:bin", "git", "failed to start 'git': No such file or directory (os error 2)"},
           Case{":/usr/bin", "echo", "found\n"},
       }) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(::setenv("PATH", c.path, 1), 0);
    const auto result = run(workspace, c.program, {"found"});
    ASSERT_EQ(::setenv("PATH", saved_path.c_str(), 1), 0);
    if (c.expected != nullptr && result.ok()) {
      EXPECT_EQ(result->stdout_text, c.expected);
    } else if (c.expected != nullptr) {
      EXPECT_EQ(result.error(), c.expected);
    }
    EXPECT_FALSE(fs::exists(workspace.project / "planted-ran"));
  }
}

TEST(RunCommand, ProgramStartsWithDefaultSignalHandling) {
  Workspace workspace;
  workspace.open();
  // A GUI process often ignores SIGPIPE; neither that nor a blocked signal may reach the program.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  sigset_t blocked;
  sigset_t previous_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask), 0);
  const auto result = run(workspace, "grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"});
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(result.ok()) << result.error();
  // Signals 1 to 31; glibc itself sets up its own internal real-time signals in every child.
  unsigned long long blocked_mask = 0;
  unsigned long long ignored_mask = 0;
  ASSERT_EQ(std::sscanf(result->stdout_text.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked_mask,
                        &ignored_mask),
            2)
      << result->stdout_text;
  EXPECT_EQ(blocked_mask & 0x7FFFFFFFULL, 0U);
  EXPECT_EQ(ignored_mask & 0x7FFFFFFFULL, 0U);
}

TEST(RunCommand, StandardInputIsAtEndOfFile) {
  Workspace workspace;
  workspace.open();
  const RunResult result =
      run_ok(workspace, "sh",
             {"-c", "readlink /proc/$$/fd/0; if read line; then echo data; else echo eof; fi"});
  EXPECT_EQ(result.stdout_text, "/dev/null\neof\n");
}

TEST(RunCommand, LargeOutputIsCappedPerStreamAndKeepsTheExitCode) {
  Workspace workspace;
  workspace.open();
  // Both streams get 1 MiB, more than a pipe holds, so both must be drained while it runs.
  const RunResult result =
      run_ok(workspace, "sh",
             {"-c",
              "head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o; "
              "exit 7"});
  EXPECT_EQ(result.code, 7);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.stdout_text, std::string(262144, 'o'));
  EXPECT_EQ(result.stderr_text, std::string(262144, 'e'));
}

TEST(RunCommand, OutputThatIsNotUtf8GetsReplacementCharacters) {
  Workspace workspace;
  workspace.open();
  // ff and fe are never valid; e2 82 is a cut-short sequence and counts once; c3 a9 is é.
  const RunResult result = run_ok(workspace, "printf", {"\\377\\376A\\342\\202B\\303\\251"});
  EXPECT_EQ(result.stdout_text, "\uFFFD\uFFFDA\uFFFDB\u00E9");
  const RunResult on_stderr = run_ok(workspace, "sh", {"-c", "printf '\\377x' >&2"});
  EXPECT_EQ(on_stderr.stderr_text, "\uFFFDx");
}

TEST(RunCommand, TimeLimitStopsTheProgramAndKeepsItsOutput) {
  Workspace workspace;
  workspace.open();
  RunLimits limits;
  limits.time_limit = milliseconds(1000);
  const RunResult result =
      run_ok(workspace, "sh", {"-c", "echo before; echo warn >&2; exec sleep 30"}, limits);
  EXPECT_EQ(result.code, -1);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.stdout_text, "before\n");
  EXPECT_EQ(result.stderr_text, "warn\n");
}

// A process that the program started and that should still be running: the pid it wrote, and
// whether /proc shows it alive (not a zombie). Ends it when the test is done with it.
class Grandchild {
 public:
  explicit Grandchild(const fs::path& pid_file) {
    std::ifstream in(pid_file);
    in >> pid_;
  }
  Grandchild(const Grandchild&) = delete;
  Grandchild& operator=(const Grandchild&) = delete;
  ~Grandchild() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  bool running() const {
    if (pid_ <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string pid;
    std::string name;
    std::string state;
    stat >> pid >> name >> state;
    return stat && state != "Z" && state != "X";
  }

 private:
  pid_t pid_ = -1;
};

TEST(RunCommand, CollectionEndsWithTheProgramEvenWhenItsChildHoldsThePipes) {
  Workspace workspace;
  workspace.open();
  // The background sleep keeps both pipes open for 20 s after sh has ended. Had the call waited
  // for the pipes to close, the sleep would be gone by the time it returned.
  const RunResult result =
      run_ok(workspace, "sh", {"-c", "sleep 20 & echo $! > grandchild.pid; echo hi"});
  const Grandchild grandchild(workspace.project / "grandchild.pid");
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.stdout_text, "hi\n");
  EXPECT_TRUE(grandchild.running());
}

TEST(RunCommand, TimeLimitStopsOnlyTheProgramItself) {
  Workspace workspace;
  workspace.open();
  RunLimits limits;
  limits.time_limit = milliseconds(1000);
  const RunResult result =
      run_ok(workspace, "sh", {"-c", "sleep 20 & echo $! > grandchild.pid; exec sleep 30"}, limits);
  const Grandchild grandchild(workspace.project / "grandchild.pid");
  EXPECT_TRUE(result.timed_out);
  EXPECT_TRUE(grandchild.running());
}

TEST(RunCommand, ThroughTheDispatcherGivesARunResultRecord) {
  Workspace workspace;
  workspace.open();
  const auto result = workspace.call(
      "run_command", {{"program", "sh"}, {"args", {"-c", "echo out; echo err >&2; exit 4"}}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().dump(),
            R"({"code":4,"stdout":"out\n","stderr":"err\n","timed_out":false})");
}

TEST(RunProgram, NulInAnArgumentIsRefusedBeforeStarting) {
  TempDir temp;
  const auto result =
      run_program(temp.path().string(), "echo", {std::string("a\0b", 3)}, RunLimits{});
  EXPECT_EQ(result.ok() ? "(ran)" : result.error(),
            "failed to start 'echo': program name or argument contains a NUL byte");
}

}  // namespace
}  // namespace local_ide::testing
