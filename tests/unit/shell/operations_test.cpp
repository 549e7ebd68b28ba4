// Every operation the program registers, held against the capability it ships with.
#include "shell/operations.h"

#include <iostream>
#include <memory>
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

}  // namespace
}  // namespace shell
