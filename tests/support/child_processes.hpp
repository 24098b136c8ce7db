#pragma once

#include "platform/paths.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// What the fake_game program recorded about its start.
struct StartReport {
    std::string working_folder;
    std::string program;
    std::vector<std::string> arguments;
};

StartReport read_start_report(platform::Path const& path);

// The state letter of a process ('R', 'S', 'Z', …), or nothing once it is gone.
std::optional<char> process_state(pid_t pid);

// Whether the process is gone (not even a zombie) within the limit.
bool disappears_within(pid_t pid, std::chrono::milliseconds limit);

}
