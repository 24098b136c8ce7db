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

// One start of the fake_launcher program, in the order they happened.
struct LauncherStart {
    pid_t pid = -1;
    std::string working_folder;
    std::vector<std::string> arguments;
};

std::vector<LauncherStart> read_launcher_starts(platform::Path const& path);
// The starts once there are `count` of them, or what there is after `limit`:
// a released launcher reports at its own pace.
std::vector<LauncherStart> await_launcher_starts(platform::Path const& path, size_t count, std::chrono::milliseconds limit);

// The state letter of a process ('R', 'S', 'Z', …), or nothing once it is gone.
std::optional<char> process_state(pid_t pid);

// Whether the process is gone (not even a zombie) within the limit.
bool disappears_within(pid_t pid, std::chrono::milliseconds limit);

}
