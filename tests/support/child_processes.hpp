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

// Starts `arguments` (the program looked up in PATH) with the given
// descriptors as its standard input and output; -1 keeps this process's own.
// Throws when it cannot start.
pid_t spawn_command(std::vector<std::string> const& arguments, int input = -1, int output = -1);

// Waits for a child started by spawn_command and gives its wait status.
int wait_for_child(pid_t pid);

// One line from the descriptor, without its line feed. Throws when the
// writer ends or no whole line arrives within the limit.
std::string read_line_within(int descriptor, std::chrono::milliseconds limit);

// The state letter of a process ('R', 'S', 'Z', …), or nothing once it is gone.
std::optional<char> process_state(pid_t pid);

// Whether the process is gone (not even a zombie) within the limit.
bool disappears_within(pid_t pid, std::chrono::milliseconds limit);

}
