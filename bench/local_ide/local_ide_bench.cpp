// Times list_dir, read_file and run_command against system tools doing the same work on the same
// data, and prints medians of repeated runs:
//   list_dir    a generated project of exactly 20,000 listed entries (plus pruned folders, ignored
//               files and links), against GNU find with the same pruning printing name, type and
//               size;
//   read_file   a text file of 2 MiB (the read limit), against cat;
//   run_command `true`, against spawning `true` directly and waiting for it;
//   search_files a literal and a regular expression over a project of 19,780 text files, against
//               GNU grep -rn on the same files; the pattern (a+)+$ on ten times the input;
//   write_file  2 MiB over a file of 2 MiB, with the journal that makes it undoable and without:
//               one line changed, and every byte changed.
//   list_dir    the same project with a hostile .gitignore (1,000,000 patterns, half plain names
//               and half "*.ext"; and one of 512 MiB), against the same listing with its own
//               three-line .gitignore.
// The data is generated the same way on every run, so results compare between machines and builds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "local_ide/commands.h"
#include "local_ide/file_io.h"
#include "local_ide/pick_folder.h"
#include "local_ide/settings.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using local_ide::Json;

constexpr int kWarmUp = 3;

double median_ms(const std::function<void()>& action, int runs) {
  for (int i = 0; i < kWarmUp; ++i) action();
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    action();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The same in the process's processor time, for comparisons of work done in process alone: on a
// loaded machine a longer run is cut into more time slices, which inflates its wall-clock time
// more than a short one's.
double median_cpu_ms(const std::function<void()>& action, int runs) {
  const auto cpu_now = [] {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  };
  for (int i = 0; i < kWarmUp; ++i) action();
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const double start = cpu_now();
    action();
    times.push_back(cpu_now() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Runs a program with its standard output going to `output` (or /dev/null) and waits for it.
int spawn_and_wait(const std::vector<std::string>& argv, const std::string& output = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));  // NOLINT
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::cerr << "cannot start " << argv[0] << '\n';
    std::exit(1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The project: 20 folders of 10 folders of 98 files (one file fewer in the very last), 9 files
// in each top folder and a .gitignore: 220 + 19,599 + 180 + 1 = 20,000 listed entries. Around
// them, what both sides must prune: node_modules, .git and build trees, *.log files and a tmp
// folder named in .gitignore, and links.
void generate_project(const fs::path& root) {
  fs::create_directories(root);
  write_bytes(root / ".gitignore", "# generated\n*.log\n/tmp/\n");
  for (int top = 0; top < 20; ++top) {
    const fs::path top_dir = root / ("pkg" + std::to_string(top));
    fs::create_directories(top_dir);
    for (int file = 0; file < 9; ++file) {
      write_bytes(top_dir / ("Index" + std::to_string(file) + ".ts"), "export {};\n");
    }
    for (int mid = 0; mid < 10; ++mid) {
      const fs::path mid_dir = top_dir / ("mod" + std::to_string(mid));
      fs::create_directories(mid_dir);
      const int files = (top == 19 && mid == 9) ? 97 : 98;
      for (int file = 0; file < files; ++file) {
        const fs::path path =
            mid_dir / ("file_" + std::to_string(file) + (file % 3 ? ".cpp" : ".h"));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
          const int sized = ::ftruncate(fd, (top * 1000 + mid * 100 + file) % 7919);
          ::close(fd);
          if (sized != 0) throw std::runtime_error("cannot size " + path.string());
        }
      }
      write_bytes(mid_dir / "debug.log", "log");
    }
    fs::create_directory_symlink("..", top_dir / "up_link");
  }
  for (const char* pruned : {"node_modules", ".git", "build"}) {
    for (int folder = 0; folder < 20; ++folder) {
      const fs::path dir = root / pruned / ("d" + std::to_string(folder));
      fs::create_directories(dir);
      for (int file = 0; file < 50; ++file) write_bytes(dir / ("f" + std::to_string(file)), "x");
    }
  }
  fs::create_directories(root / "tmp");
  for (int file = 0; file < 100; ++file) write_bytes(root / "tmp" / std::to_string(file), "x");
}

// A text file of exactly 2 MiB: source-like ASCII lines with some Cyrillic comments.
void generate_text(const fs::path& path) {
  std::string text;
  const std::string ascii = "    const value = compute(input, options); // keep going\n";
  const std::string cyrillic =
      "    // \u041F\u0440\u043E\u0432\u0435\u0440\u043A\u0430 "
      "\u0432\u0445\u043E\u0434\u0430\n";
  for (int line = 0; text.size() < 2097152; ++line) text += (line % 10 == 0) ? cyrillic : ascii;
  text.resize(2097152 - 1);
  text.back() = '\n';
  text += '\n';
  write_bytes(path, text);
}

// The search project: the listing's layout of exactly 20,000 entries (19,780 files), each file
// some 40 lines of source text; one line in 50 raises an error, one in 400 holds the literal.
void generate_search_project(const fs::path& root) {
  int serial = 0;
  const auto source = [&serial] {
    std::string text;
    for (int line = 0; line < 40; ++line, ++serial) {
      if (serial % 400 == 0) {
        text += "    // TODO(search): the needle_literal_marker is here\n";
      } else if (serial % 50 == 0) {
        text += "    throw ValueError(\"bad input\");\n";
      } else {
        text += "    const value = compute(input, options); // keep going " +
                std::to_string(serial) + "\n";
      }
    }
    return text;
  };
  for (int top = 0; top < 20; ++top) {
    const fs::path top_dir = root / ("pkg" + std::to_string(top));
    fs::create_directories(top_dir);
    for (int file = 0; file < 9; ++file) {
      write_bytes(top_dir / ("Index" + std::to_string(file) + ".ts"), source());
    }
    for (int mid = 0; mid < 10; ++mid) {
      const fs::path mid_dir = top_dir / ("mod" + std::to_string(mid));
      fs::create_directories(mid_dir);
      for (int file = 0; file < 98; ++file) {
        write_bytes(mid_dir / ("file_" + std::to_string(file) + ".cpp"), source());
      }
    }
  }
}

// A file of `lines` lines of 50,000 "a" and a "b": the input on which a backtracking engine takes
// exponential time for (a+)+$.
void generate_runs(const fs::path& path, int lines) {
  std::string text;
  for (int line = 0; line < lines; ++line) text += std::string(50000, 'a') + "b\n";
  write_bytes(path, text);
}

std::vector<std::string> find_command(const fs::path& root) {
  std::vector<std::string> argv = {"find", root.string(), "-mindepth", "1", "-maxdepth", "13", "("};
  bool first = true;
  for (const char* name : {".git", "node_modules", "target", "dist", "build", ".next", ".turbo",
                           ".cache", "vendor", "__pycache__", ".venv", "*.log", "tmp"}) {
    if (!first) argv.emplace_back("-o");
    first = false;
    argv.insert(argv.end(), {"-name", name});
  }
  argv.insert(argv.end(), {")", "-prune", "-o", "!", "-type", "l", "-printf", "%P\t%y\t%s\n"});
  return argv;
}

std::size_t count_nodes(const Json& node) {
  std::size_t count = 0;
  if (const auto children = node.find("children"); children != node.end()) {
    for (const auto& child : *children) count += 1 + count_nodes(child);
  }
  return count;
}

std::size_t count_lines(const fs::path& path) {
  std::ifstream in(path);
  return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

class NoSecrets final : public local_ide::SecretStore {
 public:
  std::optional<std::string> lookup() override { return std::nullopt; }
  base::Status store(const std::string&) override { return base::fail("none"); }
  base::Status clear() override { return base::fail("none"); }
};

struct Row {
  std::string name;
  double ours;
  double baseline;
  std::string baseline_name;
  bool overhead;  // compare by difference instead of ratio
  double goal;    // 0: shown for information, no goal
};

std::string format_number(double value, int decimals) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(decimals);
  text << value;
  return text.str();
}

void print_rows(const std::vector<Row>& rows) {
  std::printf("%-44s %10s %10s %-10s %12s %10s %s\n", "case", "ours ms", "base ms", "baseline",
              "ratio/diff", "goal", "");
  for (const auto& row : rows) {
    std::string compared;
    std::string goal;
    bool met = true;
    if (row.goal <= 0) {
      compared = format_number(row.ours / row.baseline, 2) + "x";
      goal = "(info)";
    } else if (row.overhead) {
      const double diff = row.ours - row.baseline;
      compared = (diff >= 0 ? "+" : "") + format_number(diff, 2) + " ms";
      goal = "<= +" + format_number(row.goal, 0) + " ms";
      met = diff <= row.goal;
    } else {
      const double ratio = row.ours / row.baseline;
      compared = format_number(ratio, 2) + "x";
      goal = "<= " + format_number(row.goal, 1) + "x";
      met = ratio <= row.goal;
    }
    std::printf("%-44s %10.2f %10.2f %-10s %12s %10s %s\n", row.name.c_str(), row.ours,
                row.baseline, row.baseline_name.c_str(), compared.c_str(), goal.c_str(),
                row.goal <= 0 ? ""
                : met         ? "ok"
                              : "MISSED");
  }
}

int run(int argc, char** argv) {
  std::string harness;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--harness") harness = argv[i + 1];
  }

  std::string temp_pattern = (fs::temp_directory_path() / "quevra-bench-XXXXXX").string();
  if (::mkdtemp(temp_pattern.data()) == nullptr) return 1;
  const fs::path temp = fs::canonical(temp_pattern);
  const fs::path project = temp / "project";
  std::cout << "generating data in " << temp << " ...\n";
  generate_project(project);
  const fs::path read_root = temp / "readme_project";
  fs::create_directories(read_root);
  generate_text(read_root / "big.txt");

  local_ide::ProjectRoot root;
  NoSecrets secrets;
  local_ide::SettingsStore settings([] { return base::Result<fs::path>(base::fail("none")); },
                                    "bench", secrets);
  std::optional<std::string> chosen = project.string();
  const local_ide::ChangeJournal journal([&temp] { return base::Result<fs::path>(temp / "state"); },
                                         "bench");
  local_ide::CommandContext context{root, chosen, settings, journal};
  if (!local_ide::open_folder(root, project.string()).ok()) return 1;

  // The two sides must see the same entries.
  const auto tree = local_ide::dispatch("list_dir", Json::object(), context);
  const std::size_t ours_count = count_nodes(tree->value());
  spawn_and_wait(find_command(project), (temp / "find.out").string());
  const std::size_t find_count = count_lines(temp / "find.out");
  std::cout << "listed entries: list_dir " << ours_count << ", find " << find_count
            << (ours_count == find_count ? "" : "  (DIFFERENT DATA: results not comparable)")
            << "\n\n";

  std::vector<Row> rows;
  const auto find_argv = find_command(project);
  const double find_ms = median_ms([&] { spawn_and_wait(find_argv); }, 31);
  rows.push_back(
      {"list_dir: JSON value (in process)",
       median_ms([&] { (void)local_ide::dispatch("list_dir", Json::object(), context); }, 31),
       find_ms, "find", false, 1.5});
  rows.push_back({"list_dir: JSON value + JSON text",
                  median_ms(
                      [&] {
                        const auto result =
                            local_ide::dispatch("list_dir", Json::object(), context);
                        (void)result->value().dump();
                      },
                      31),
                  find_ms, "find", false, 1.5});
  if (!harness.empty()) {
    rows.push_back({"list_dir: quevra-ide process, printed",
                    median_ms(
                        [&] {
                          spawn_and_wait({harness, "--root", project.string(), "list_dir"});
                        },
                        31),
                    find_ms, "find", false, 0});
  }

  // Hostile .gitignore files: the listing reads only the first few MiB and matches in one pass.
  {
    const std::string own_gitignore = "# generated\n*.log\n/tmp/\n";
    const auto list_once = [&] { (void)local_ide::dispatch("list_dir", Json::object(), context); };
    const double own_ms = median_ms(list_once, 15);
    struct Hostile {
      const char* name;
      std::function<void(std::ofstream&)> write_rest;
    };
    const Hostile hostile[] = {
        {"list_dir: .gitignore of 1,000,000 patterns",
         [](std::ofstream& out) {
           for (int i = 0; i < 1000000; ++i) {
             out << (i % 2 == 0 ? "name" : "*.ext") << i << '\n';
           }
         }},
        {"list_dir: .gitignore of 512 MiB",
         [](std::ofstream& out) {
           const std::string block = [] {
             std::string lines;
             for (int i = 0; lines.size() < (std::size_t{1} << 20U); ++i) {
               lines += "generated/output_" + std::to_string(i) + ".bin\n";
             }
             return lines.substr(0, lines.rfind('\n', (std::size_t{1} << 20U) - 1) + 1);
           }();
           for (std::size_t written = 0; written < (std::size_t{512} << 20U);
                written += block.size()) {
             out << block;
           }
         }},
    };
    for (const auto& h : hostile) {
      {
        std::ofstream out(project / ".gitignore", std::ios::binary | std::ios::trunc);
        out << own_gitignore;
        h.write_rest(out);
      }
      const auto listed = local_ide::dispatch("list_dir", Json::object(), context);
      const std::size_t count = count_nodes(listed->value());
      rows.push_back({std::string(h.name) + (count == ours_count ? "" : " (DIFFERENT DATA)"),
                      median_ms(list_once, 15), own_ms, "own .gi", false, 2.0});
    }
    write_bytes(project / ".gitignore", own_gitignore);
  }

  if (!local_ide::open_folder(root, read_root.string()).ok()) return 1;
  const Json read_args = {{"path", "big.txt"}};
  const std::string big = (read_root / "big.txt").string();
  const double cat_ms = median_ms([&] { spawn_and_wait({"cat", big}); }, 51);
  rows.push_back(
      {"read_file 2 MiB: text value (in process)",
       median_ms([&] { (void)local_ide::dispatch("read_file", read_args, context); }, 51), cat_ms,
       "cat", false, 1.5});
  rows.push_back({"read_file 2 MiB: text value + JSON text",
                  median_ms(
                      [&] {
                        const auto result = local_ide::dispatch("read_file", read_args, context);
                        (void)result->value().dump();
                      },
                      51),
                  cat_ms, "cat", false, 0});
  if (!harness.empty()) {
    rows.push_back({"read_file 2 MiB: quevra-ide process, printed",
                    median_ms(
                        [&] {
                          spawn_and_wait({harness, "--root", read_root.string(), "read_file",
                                          read_args.dump()});
                        },
                        51),
                    cat_ms, "cat", false, 0});
  }

  const Json run_args = {{"program", "true"}, {"args", Json::array()}};
  const double true_ms = median_ms([&] { spawn_and_wait({"true"}); }, 51);
  rows.push_back(
      {"run_command true: overhead (in process)",
       median_ms([&] { (void)local_ide::dispatch("run_command", run_args, context); }, 51), true_ms,
       "spawn", true, 60});

  // search_files against GNU grep over the same 19,780 files.
  const fs::path search_root = temp / "search_project";
  generate_search_project(search_root);
  if (!local_ide::open_folder(root, search_root.string()).ok()) return 1;
  const auto search_row = [&](const std::string& name, const Json& args,
                              std::vector<std::string> grep_argv, double goal) {
    const auto result = local_ide::dispatch("search_files", args, context);
    if (!result || !*result) {
      std::cerr << "search_files failed: " << (result ? result->error() : "no command") << '\n';
      std::exit(1);
    }
    grep_argv.push_back(search_root.string());
    spawn_and_wait(grep_argv, (temp / "grep.out").string());
    const std::size_t grep_lines = count_lines(temp / "grep.out");
    const auto total = result->value()["total"].get<std::size_t>();
    if (total != grep_lines) {
      std::cout << name << ": search_files found " << total << " lines, grep " << grep_lines
                << "  (DIFFERENT RESULTS: not comparable)\n";
    }
    rows.push_back(
        {name, median_ms([&] { (void)local_ide::dispatch("search_files", args, context); }, 11),
         median_ms([&] { spawn_and_wait(grep_argv); }, 11), "grep -rn", false, goal});
  };
  search_row("search_files literal, 19,780 files", {{"query", "needle_literal_marker"}},
             {"grep", "-rn", "-F", "needle_literal_marker"}, 1.0);
  search_row("search_files regex \\w+Error\\(, 19,780 files",
             {{"query", "\\w+Error\\("}, {"regex", true}}, {"grep", "-rnE", "\\w+Error\\("}, 1.5);

  // The pathological pattern: ten times the input must take at most twelve times as long. Both
  // inputs are larger than the caches, so that the comparison is of the matching alone: one file
  // of 2 MB, against ten such files.
  const fs::path runs_root = temp / "runs_project";
  fs::create_directories(runs_root / "one");
  fs::create_directories(runs_root / "ten");
  generate_runs(runs_root / "one" / "runs.txt", 40);
  for (int i = 0; i < 10; ++i) {
    generate_runs(runs_root / "ten" / ("runs" + std::to_string(i) + ".txt"), 40);
  }
  if (!local_ide::open_folder(root, runs_root.string()).ok()) return 1;
  const auto runs_ms = [&](const char* folder) {
    const Json args = {{"query", "(a+)+$"}, {"regex", true}, {"path", folder}};
    return median_cpu_ms([&] { (void)local_ide::dispatch("search_files", args, context); }, 11);
  };
  const double one_ms = runs_ms("one");
  rows.push_back({"search_files (a+)+$ 20 MB (2 MB), CPU time", runs_ms("ten"), one_ms, "x10 input",
                  false, 12});

  // write_file of 2 MiB over a file of 2 MiB, with its record in the journal and without: an edit
  // (one line in the middle changed, back and forth, as an agent's edit does), and a file whose
  // every byte changes (two unrelated texts in turn), where the journal must keep and sync all of
  // the earlier 2 MiB.
  const fs::path write_root = temp / "write_project";
  fs::create_directories(write_root);
  generate_text(write_root / "big.txt");
  if (!local_ide::open_folder(root, write_root.string()).ok()) return 1;
  const std::string original = read_bytes(write_root / "big.txt");
  std::string edited = original;
  const std::size_t line = edited.find('\n', edited.size() / 2) + 1;
  edited.replace(line, 4, "/**/");
  std::string unrelated(2097152, 'w');
  for (std::size_t i = 80; i < unrelated.size(); i += 81) unrelated[i] = '\n';
  const auto write_ms = [&](const std::string& first, const std::string& second, bool journalled) {
    bool flip = false;
    return median_ms(
        [&] {
          flip = !flip;
          (void)local_ide::write_file(root, "big.txt", flip ? first : second,
                                      journalled ? &journal : nullptr);
        },
        31);
  };
  const double edit_plain_ms = write_ms(original, edited, false);
  rows.push_back({"write_file 2 MiB, one line changed, with the journal",
                  write_ms(original, edited, true), edit_plain_ms, "no journal", false, 1.3});
  const double whole_plain_ms = write_ms(original, unrelated, false);
  rows.push_back({"write_file 2 MiB, every byte changed, with the journal",
                  write_ms(original, unrelated, true), whole_plain_ms, "no journal", false, 0});

  std::cout << "medians of 31 (list_dir, write_file), 15 (list_dir with a hostile .gitignore, "
               "against its own three-line one), 51 (read_file, run_command) and 11 "
               "(search_files) runs after "
            << kWarmUp << " warm-up runs; " << std::thread::hardware_concurrency() << " CPUs\n";
  print_rows(rows);

  std::error_code ignored;
  fs::remove_all(temp, ignored);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "local_ide_bench: " << error.what() << '\n';
    return 1;
  }
}
