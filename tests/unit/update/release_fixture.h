// Release keys, packages and signatures made by the real minisign program, in a temporary folder.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

namespace update::testing {

namespace fs = std::filesystem;

inline std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs a program to its end with its output discarded; true when it exited with 0.
inline bool run_quietly(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "r", stdin) == nullptr) {
      ::_exit(127);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ReleaseFolder {
 public:
  ReleaseFolder() {
    std::string pattern = (fs::temp_directory_path() / "quevra-release-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ReleaseFolder(const ReleaseFolder&) = delete;
  ReleaseFolder& operator=(const ReleaseFolder&) = delete;
  ~ReleaseFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

  // A key pair named `name` (name.pub, name.key), without a password.
  void make_key(const std::string& name) const {
    ASSERT_TRUE(run_quietly({"minisign", "-G", "-W", "-p", (path_ / (name + ".pub")).string(), "-s",
                             (path_ / (name + ".key")).string()}));
  }
  // The release key as the build holds it: base64 of the whole public key file.
  std::string release_key(const std::string& name) const {
    const std::string file = file_text(path_ / (name + ".pub"));
    std::string text(sodium_base64_ENCODED_LEN(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(file.data()),
                      file.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
  }
  // The .minisig text of `file` signed by key `name` as release 0.2.0 for linux-x86_64 (or with
  // the trusted comment `comment`); `legacy` signs the raw file.
  std::string sign(const std::string& name, const fs::path& file, bool legacy = false,
                   const std::string& comment = "") const {
    const std::string trusted = comment.empty()
                                    ? "timestamp:1765790000\tfile:" + file.filename().string() +
                                          "\tversion:0.2.0\ttarget:linux-x86_64"
                                    : comment;
    std::vector<std::string> args = {
        "minisign", "-S",          "-s", (path_ / (name + ".key")).string(),
        "-m",       file.string(), "-t", trusted};
    if (legacy) args.push_back("-l");
    EXPECT_TRUE(run_quietly(args));
    return file_text(file.string() + ".minisig");
  }

 private:
  fs::path path_;
};

}  // namespace update::testing
