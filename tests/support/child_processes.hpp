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

// Waits for a child started by spawn_command and gives its wait status. A
// child still running after `limit` is killed and collected, so that no test
// waits for ever; its status then shows SIGKILL.
int wait_for_child(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Asks a child to end with SIGTERM, kills it when it still runs after
// `grace`, and collects it; gives its wait status.
int stop_child(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5));

// One line from the descriptor, without its line feed. Throws when the
// writer ends or no whole line arrives within the limit.
std::string read_line_within(int descriptor, std::chrono::milliseconds limit);

// The state letter of a process ('R', 'S', 'Z', …), or nothing once it is gone.
std::optional<char> process_state(pid_t pid);

// Where a process stands in the process tree, as /proc reports it.
struct ProcessStatus {
    char state = '?';
    pid_t parent = -1;
    pid_t group = -1;
};

// Nothing once the process is gone.
std::optional<ProcessStatus> process_status(pid_t pid);

// The processes of a process group that have not ended (zombies left out).
std::vector<pid_t> living_processes_in_group(pid_t group);

// Kills the process and everything it started that still descends from it.
void end_process_tree(pid_t root);

// Whether the process is gone (not even a zombie) within the limit.
bool disappears_within(pid_t pid, std::chrono::milliseconds limit);

// Whether the process has ended (a zombie or gone) within the limit.
bool ends_within(pid_t pid, std::chrono::milliseconds limit);

// The processes running the program file at `program` right now.
std::vector<pid_t> processes_running(platform::Path const& program);

// For one scope this process adopts the orphans among its descendants in
// place of the system's first process, so that a test can wait for a
// grandchild that outlives its parent. Ended children that nobody waited for
// are collected when the scope ends.
class OrphanAdoption {
public:
    OrphanAdoption();
    ~OrphanAdoption();
    OrphanAdoption(OrphanAdoption const&) = delete;
    OrphanAdoption& operator=(OrphanAdoption const&) = delete;
};

// Waits for a child of this process, started or adopted, to end and gives
// its exit code (128 + N after signal N); nothing when it still runs after
// the limit or is no child of this process.
std::optional<int> exit_code_within(pid_t pid, std::chrono::milliseconds limit);

}
