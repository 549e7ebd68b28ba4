/*
 * Checks that named window states saved to a JSON file load back unchanged, and how loading copes
 * with bad input. Each test gets its own folder under the system temporary folder, which is
 * removed before and after the test. The state file sits two levels below that folder, so the
 * first save has to create the missing folders. A bad or missing file loads as an empty map, a
 * single bad entry is dropped while the others are kept, and a save that cannot create its file
 * returns false.
 */
#include "platform/core/window_state.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace platform {
namespace {

class WindowStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The run's random seed joined to the test's name keeps the folders of different tests apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("window-state-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes anything a run with the same seed and test name left behind, so each test starts
    // without the folder.
    std::filesystem::remove_all(dir_);
    file_ = dir_ / "app" / ".window-state.json";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& text) {
    std::filesystem::create_directories(file_.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the whole text
    // is on disk before the next load.
    std::ofstream(file_, std::ios::binary) << text;
  }

  std::filesystem::path dir_, file_;
};

TEST_F(WindowStateFile, RoundTripsEveryAspect) {
  const WindowStates states = {
      {"main", WindowState{1000, 700, -20, 35, true, false, false, true}},
      {"other", WindowState{900, 600, 0, 0, false, true, true, false}},
  };
  ASSERT_TRUE(save_window_states(file_, states));  // creates the missing folders
  EXPECT_EQ(load_window_states(file_), states);
  // Nothing but the file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file_.parent_path()), {}), 1);
}

TEST_F(WindowStateFile, DamagedFilesAreIgnored) {
  const char* damaged[] = {
      "",
      "{",
      "[1, 2]",
      "null",
      R"({"main": {"width": 1000}})",
      R"({"main": {"width": "1000", "height": 700, "x": 0, "y": 0, "maximized": false,
          "visible": true, "decorated": true, "fullscreen": false}})",
      R"({"main": {"width": 0, "height": 700, "x": 0, "y": 0, "maximized": false,
          "visible": true, "decorated": true, "fullscreen": false}})",
      R"({"main": {"width": 1e12, "height": 700, "x": 0, "y": 0, "maximized": false,
          "visible": true, "decorated": true, "fullscreen": false}})",
  };
  for (const char* text : damaged) {
    write(text);
    // Each case holds at most one entry, and that entry lacks fields or has a string, zero or too
    // large width, so dropping it leaves the map empty.
    EXPECT_TRUE(load_window_states(file_).empty()) << text;
  }
  EXPECT_TRUE(load_window_states(dir_ / "missing.json").empty());
}

TEST_F(WindowStateFile, OneDamagedEntryLeavesTheOthers) {
  write(R"({"main": {"width": 1000, "height": 700, "x": 1, "y": 2, "maximized": false,
            "visible": true, "decorated": true, "fullscreen": false},
            "broken": {"width": -5}})");
  const WindowStates states = load_window_states(file_);
  ASSERT_EQ(states.size(), 1u);
  // The braced values follow the key order of the JSON: width, height, x, y, maximized, visible,
  // decorated, fullscreen.
  EXPECT_EQ(states.at("main"), (WindowState{1000, 700, 1, 2, false, true, true, false}));
}

TEST_F(WindowStateFile, FailedSaveReportsFalse) {
  write("x");
  // The folder that should hold the file is a file.
  EXPECT_FALSE(save_window_states(file_ / "nested.json", {{"main", WindowState{}}}));
}

}  // namespace
}  // namespace platform
