// Every operation the program registers, held against the capability it ships with.
#include "shell/operations.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "config/app_config.h"
#include "config/capability.h"
#include "platform/core/facilities.h"
#include "platform/core/gate.h"

namespace shell {
namespace {

// An operation for granted pages without a grant could never be called; a program command with
// one would read as if pages other than the built-in ones could call it. Grants with nothing
// behind them (the capability lists more than this program implements) are only printed, so the
// gap stays in view.
TEST(Operations, EveryOperationForGrantedPagesHasAGrantAndNoOtherHasOne) {
  platform::Operations operations =
      program_operations(std::make_shared<local_ide::ProjectRoot>(), config::app_config());
  platform::add_facility_operations(operations);
  const auto grants =
      platform::GrantTable::from_capability(base::Json::parse(config::kCapabilityJson));
  ASSERT_TRUE(grants) << grants.error();

  for (const std::string_view name : operations.names()) {
    const bool for_granted_pages =
        operations.find(name)->called_by == platform::CalledBy::kGrantedPages;
    EXPECT_EQ(grants->grants(name) != nullptr, for_granted_pages) << name;
  }

  std::string unimplemented;
  for (const std::string_view name : grants->commands()) {
    if (operations.find(name) == nullptr) unimplemented.append(" ").append(name);
  }
  std::cout << "granted, with no operation behind it:" << unimplemented << '\n';
  EXPECT_NE(operations.find("window.show"), nullptr);
  EXPECT_NE(operations.find("updater.check"), nullptr);
  EXPECT_NE(operations.find("pick_folder"), nullptr);
}

// The page side names operations in two files of its own: the script every page gets and the
// Local Projects page's client. A name there that nothing registers would fail only when called.
TEST(Operations, EveryNameThePageSideCallsIsRegistered) {
  platform::Operations operations =
      program_operations(std::make_shared<local_ide::ProjectRoot>(), config::app_config());
  platform::add_facility_operations(operations);
  const std::regex called(R"re(\b(?:invoke|call|withEvents)\(\s*['"]([a-z_.]+)['"])re");

  for (const char* file :
       {"src/platform/core/page_interface.js", "frontend/src/bridge/native.js"}) {
    std::ifstream in(std::string(QUEVRA_SOURCE_DIR "/") + file);
    ASSERT_TRUE(in) << file;
    std::stringstream text;
    text << in.rdbuf();
    const std::string script = text.str();
    int names = 0;
    for (auto it = std::sregex_iterator(script.begin(), script.end(), called);
         it != std::sregex_iterator(); ++it, ++names) {
      EXPECT_NE(operations.find((*it)[1].str()), nullptr) << file << " calls " << (*it)[1];
    }
    EXPECT_GT(names, 5) << file;
  }
}

}  // namespace
}  // namespace shell
