// Confinement while the project changes under the commands: a folder on the path is swapped for a
// link that leads out, as fast as the system allows, while reads and writes go through it.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"

namespace local_ide::testing {
namespace {

// Only this prefix is compared, because the rest of a refusal message names the path.
constexpr std::string_view kEscapes = "path escapes project root: ";

// Swaps two names of one folder with renameat2(RENAME_EXCHANGE) until stopped.
class Swapper {
 public:
  // The folder is opened with O_PATH so that renameat2 can work relative to it. Members are
  // initialised in declaration order and thread_ is declared last, so the loop starts only after
  // folder_, a_ and b_ are ready.
  Swapper(const fs::path& folder, std::string a, std::string b)
      : folder_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
        a_(std::move(a)),
        b_(std::move(b)),
        thread_([this] { loop(); }) {}
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;
  ~Swapper() { stop(); }

  // Stopping can run twice, once from a test and again from the destructor; after the first join
  // the thread is no longer joinable. swaps_ is a plain long and is read only after the join.
  long stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return swaps_;
  }

 private:
  void loop() {
    while (!stop_) {
      if (::syscall(SYS_renameat2, folder_.get(), a_.c_str(), folder_.get(), b_.c_str(),
                    RENAME_EXCHANGE) == 0) {
        ++swaps_;
      }
    }
  }

  base::UniqueFd folder_;
  std::string a_, b_;
  std::atomic<bool> stop_{false};
  long swaps_ = 0;
  std::thread thread_;
};

// Sorted relative names, so that comparing two listings does not depend on the order the directory
// iterator uses.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().lexically_relative(folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Confinement, HoldsWhileAFolderIsSwappedForALinkThatLeadsOut) {
  for (const Resolution resolution : kResolutions) {
    const PinnedResolution pinned(resolution);
    SCOPED_TRACE(pinned);
    Workspace workspace;
    put_file(workspace.project / "sub/known.txt", "inside");
    put_file(workspace.outside / "known.txt", "secret");
    // The link leads to the outside folder. While it is swapped with sub, the name "sub" becomes
    // this link, and any path through it that was followed would end outside.
    fs::create_directory_symlink("../outside", workspace.project / "sublink");
    workspace.open();

    int succeeded = 0;
    int refused = 0;
    // Each result must either succeed or be an escape refusal; any other error fails the test. A
    // read that succeeds must give "inside", since the outside known.txt holds "secret".
    const auto expect_confined = [&](const base::Result<Json>& result, const char* expected_text) {
      if (result.ok()) {
        ++succeeded;
        if (expected_text != nullptr) {
          EXPECT_EQ(result.value(), Json(expected_text));
        }
        return;
      }
      ++refused;
      EXPECT_EQ(result.error().substr(0, kEscapes.size()), kEscapes) << result.error();
    };

    Swapper swapper(workspace.project, "sub", "sublink");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
      const std::string name = std::to_string(n);
      // The three writes cover a new file, a file needing new nested folders, and an overwrite of
      // an existing file; the read then checks the existing file.
      expect_confined(
          workspace.call("write_file", {{"path", "sub/f" + name + ".txt"}, {"content", "x"}}),
          nullptr);
      expect_confined(
          workspace.call("write_file", {{"path", "sub/d" + name + "/e/f.txt"}, {"content", "x"}}),
          nullptr);
      expect_confined(
          workspace.call("write_file", {{"path", "sub/known.txt"}, {"content", "inside"}}),
          nullptr);
      expect_confined(workspace.call("read_file", {{"path", "sub/known.txt"}}), "inside");
    }
    const long swaps = swapper.stop();

    // Afterwards the outside folder must hold only its one file, with its bytes unchanged.
    EXPECT_EQ(listing(workspace.outside), std::vector<std::string>{"known.txt"});
    EXPECT_EQ(file_bytes(workspace.outside / "known.txt"), "secret");
    // The race really ran both ways.
    EXPECT_GT(swaps, 1000);
    // Both counts must be above zero, showing that some calls went through and some met the
    // swapped link.
    EXPECT_GT(succeeded, 0);
    EXPECT_GT(refused, 0);
  }
}

}  // namespace
}  // namespace local_ide::testing
