// Names of downloaded files: what a server suggests becomes one plain, visible file name, and a
// name that is taken gets a number before its extension.
#include "platform/core/download_name.h"

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

TEST(DownloadName, ASuggestedNameBecomesOnePlainVisibleName) {
  const std::string long_stem(300, 'a');
  const std::string cyrillic_stem = [] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += "\u0436";  // two bytes each
    return s;
  }();
  struct Case {
    std::string suggested;
    std::string expected;
  };
  for (const Case& c : {
           Case{"report.pdf", "report.pdf"},
           Case{"../../.bashrc", "bashrc"},
           Case{"/etc/passwd", "passwd"},
           Case{"..\\..\\evil.exe", "evil.exe"},
           Case{"..", "download"},
           Case{".", "download"},
           Case{"", "download"},
           Case{"  . hidden.txt", "hidden.txt"},
           Case{"name.txt. . ", "name.txt"},
           Case{"line\nbreak\t\x7f.txt", "linebreak.txt"},
           Case{"\u043e\u0442\u0447\u0451\u0442.pdf", "\u043e\u0442\u0447\u0451\u0442.pdf"},
           Case{long_stem + ".tar.gz", std::string(193, 'a') + ".tar.gz"},
           Case{cyrillic_stem + ".pdf", cyrillic_stem.substr(0, 196) + ".pdf"},
           Case{cyrillic_stem + "." + long_stem, cyrillic_stem.substr(0, 200)},
       }) {
    const std::string name = safe_download_name(c.suggested);
    EXPECT_EQ(name, c.expected) << c.suggested.substr(0, 40);
    EXPECT_LE(name.size(), kDownloadNameLimit);
  }
}

// Number 0 leaves the name as it is. Otherwise the number goes before the last extension, except
// that .tar.gz after a stem stays together. A bare tar.gz is split at its one dot, and a name
// without a dot just gets the number appended.
TEST(DownloadName, ATakenNameGetsANumberBeforeItsExtension) {
  struct Case {
    std::string name;
    int number;
    std::string expected;
  };
  for (const Case& c : {
           Case{"report.pdf", 0, "report.pdf"},
           Case{"report.pdf", 2, "report (2).pdf"},
           Case{"archive.tar.gz", 1, "archive (1).tar.gz"},
           Case{"notes.v2.txt", 3, "notes.v2 (3).txt"},
           Case{"README", 1, "README (1)"},
           Case{"tar.gz", 1, "tar (1).gz"},
       }) {
    EXPECT_EQ(numbered_download_name(c.name, c.number), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace platform::testing
