// Running one program in the opened project folder: no shell, a time limit, bounded output.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "base/result.h"
#include "local_ide/project_root.h"

namespace local_ide {

struct RunResult {
  // The exit status; 128 + the signal number for a program ended by a signal (as shells report
  // it); -1 when the program was stopped at the time limit.
  int code = 0;
  std::string stdout_text;  // the first bytes of standard output, as lossy UTF-8 text
  std::string stderr_text;  // the same for standard error
  bool timed_out = false;
};

struct RunLimits {
  // The program is stopped at the first look at which this much time has passed since its start.
  std::chrono::milliseconds time_limit{120'000};
  // The longest time between two looks at the running program. It is also looked at as soon as
  // it ends, so a quick program does not wait out a whole interval.
  std::chrono::milliseconds poll_interval{60};
  // Bytes kept of each output stream; what follows is read and discarded.
  std::size_t output_cap = 262'144;
};

// Runs `program` (a bare name, looked up in the absolute folders of PATH) with `args`, each passed
// as one argument unchanged, in the folder open on the descriptor `working_folder`, with this
// process's environment and standard input at end of file.
base::Result<RunResult> run_program(int working_folder, const std::string& program,
                                    const std::vector<std::string>& args, const RunLimits& limits);
// The same in the folder at the path `working_folder`.
base::Result<RunResult> run_program(const std::string& working_folder, const std::string& program,
                                    const std::vector<std::string>& args, const RunLimits& limits);

// The command: the checks on the root and the name, then run_program in the opened folder with
// the standard limits (120 s, looked at every 60 ms, 256 KiB per stream).
base::Result<RunResult> run_command(const ProjectRoot& root, const std::string& program,
                                    const std::vector<std::string>& args,
                                    const RunLimits& limits = RunLimits());

}  // namespace local_ide
