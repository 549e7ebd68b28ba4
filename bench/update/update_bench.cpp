// Verifying a 100 MB release package as the updater does (hashed in 64 KiB chunks as they would
// arrive, then the signatures checked), next to `minisign -V` on the same file in the same run.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "update/minisign.h"

namespace {

namespace fs = std::filesystem;

// Forks and runs `args` with standard output sent to /dev/null, waits for it, and returns its exit
// status, or -1 when it did not exit normally. A child that cannot redirect its output or start
// the program exits with 127, so a missing tool shows up as a nonzero status.
int run(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(127);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `action` once untimed, then `runs` timed times, and returns the middle of the sorted times:
// with 9 runs, index 4, the fifth fastest. `runs` must be at least 1, or the vector is empty when
// indexed.
double median_ms(const std::function<void()>& action, int runs) {
  action();  // warm the page cache
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    action();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "quevra-update-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path folder = pattern;
  const fs::path package = folder / "package.deb";
  {
    // The fixed seed makes the package the same bytes on every run. The block is 2^17 eight-byte
    // words, so 1 MiB, and the loop writes 100 of them.
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(package, std::ios::binary);
    for (int i = 0; i < 100; ++i) {  // 100 x 1 MiB
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * 8));
    }
  }
  // Makes a key pair, then signs the package; minisign writes the signature beside it as
  // package.deb.minisig, which is read below.
  if (run({"minisign", "-G", "-W", "-p", (folder / "k.pub").string(), "-s",
           (folder / "k.key").string()}) != 0 ||
      run({"minisign", "-S", "-s", (folder / "k.key").string(), "-m", package.string()}) != 0) {
    std::cerr << "minisign could not make the key and signature\n";
    return 1;
  }
  const auto key = update::parse_public_key_file(text_of(folder / "k.pub"));
  const auto signature = update::parse_signature(text_of(package.string() + ".minisig"));
  if (!key || !signature) return 1;

  bool verified = true;
  const double ours = median_ms(
      [&] {
        update::Verifier verifier(*key, *signature);
        std::ifstream in(package, std::ios::binary);
        std::vector<char> chunk(65536);
        // A short last read fails but still sets gcount, so a partial tail chunk is hashed too.
        // 100 MiB is exactly 1,600 chunks of 64 KiB, so the final read returns 0 bytes and ends
        // the loop.
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) ||
               in.gcount() > 0) {
          verifier.update({reinterpret_cast<const std::uint8_t*>(chunk.data()),
                           static_cast<std::size_t>(in.gcount())});
        }
        // `verified` accumulates over the warm-up and every timed run of both sides, so one
        // failure anywhere makes it false.
        verified = verified && static_cast<bool>(verifier.finish());
      },
      9);
  const double baseline = median_ms(
      [&] {
        verified = verified && run({"minisign", "-V", "-q", "-p", (folder / "k.pub").string(), "-m",
                                    package.string()}) == 0;
      },
      9);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  // Checked only after the temporary folder is removed, so it is cleaned up even on failure.
  if (!verified) {
    std::cerr << "a verification failed\n";
    return 1;
  }
  std::printf("median of 9 runs after one warm-up; 100 MiB package, page cache warm\n");
  std::printf("%-36s %10s %10s %8s %8s\n", "case", "ours ms", "minisign", "ratio", "goal");
  // The goal holds when ours is at most 1.2 times minisign's time: for example 240 ms against 200
  // ms gives 1.20x, ok.
  std::printf("%-36s %10.1f %10.1f %7.2fx %8s\n", "verify 100 MiB package", ours, baseline,
              ours / baseline, ours <= baseline * 1.2 ? "<=1.2x ok" : "<=1.2x MISSED");
  return 0;
}
