// The settings commands through the command-line harness, against the real Secret Service.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "local_ide/runner.h"

#ifndef QUEVRA_IDE_BINARY
#error "QUEVRA_IDE_BINARY must name the built quevra-ide"
#endif

namespace local_ide {
namespace {

TEST(HarnessSettings, SavesReadsAndKeepsTheKeyOffTheDisk) {
  const auto config =
      std::filesystem::temp_directory_path() / ("harness-settings-" + std::to_string(::getpid()));
  std::filesystem::remove_all(config);
  // The program run below is expected to write its settings file under this folder, as the read at
  // the end shows.
  ASSERT_EQ(::setenv("XDG_CONFIG_HOME", config.c_str(), 1), 0);

  auto ide = [&](std::vector<std::string> args) {
    auto run = run_program(config.parent_path().string(), QUEVRA_IDE_BINARY, args, RunLimits{});
    EXPECT_TRUE(run.ok()) << run.error();
    // Both output streams are compared together, and a run that failed yields a text that no
    // expectation matches.
    return run.ok() ? run->stdout_text + run->stderr_text : std::string("did not run");
  };

  EXPECT_EQ(ide({"get_settings"}), "{\"has_key\":false,\"base_url\":null}\n");
  // The spaces around both values are trimmed, as the two reads that follow show.
  EXPECT_EQ(ide({"set_api_key", R"({"apiKey":" sk-harness-123 ","baseUrl":" http://gw.test/ "})"}),
            "true\n");
  EXPECT_EQ(ide({"get_settings"}), "{\"has_key\":true,\"base_url\":\"http://gw.test/\"}\n");
  EXPECT_EQ(ide({"get_api_key"}), "\"sk-harness-123\"\n");

  std::stringstream file;
  file << std::ifstream(config / "ai.quevra.desktop" / "local-ide.json").rdbuf();
  // Only the URL reaches the file: the key is written as null and is read back from the Secret
  // Service.
  EXPECT_EQ(file.str(), "{\n  \"api_key\": null,\n  \"base_url\": \"http://gw.test/\"\n}");

  // A key of only white space removes the stored key.
  EXPECT_EQ(ide({"set_api_key", R"({"apiKey":"  "})"}), "true\n");
  EXPECT_EQ(ide({"get_api_key"}), "null\n");
  std::filesystem::remove_all(config);
}

}  // namespace
}  // namespace local_ide
