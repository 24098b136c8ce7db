#pragma once

#include "platform/paths.hpp"

#include <string>
#include <vector>

namespace test_support {

// A stand-in reg.exe at `system_root`/System32/reg.exe: each run appends one
// line to `log`, every argument in angle brackets. Runs listed in
// `failing_runs` (1-based, separated by spaces) exit with 5 after logging.
void install_reg_stand_in(platform::Path const& system_root, platform::Path const& log,
    std::string const& failing_runs = "");

// The logged runs, one line each; none when the log does not exist.
std::vector<std::string> logged_reg_runs(platform::Path const& log);

}
