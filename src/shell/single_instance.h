#pragma once

#include <string>
#include <vector>

#include "platform/app.h"

namespace shell {

// Called in the running program when it is started again: its window comes forward. The second
// start's arguments and working folder are not used.
void on_second_instance(platform::App& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace shell
