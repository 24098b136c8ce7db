/*
 * Helpers for tests that start, watch and end processes on Linux. spawn_command starts a child
 * with redirected descriptors, and the wait helpers collect it within a time limit, falling back
 * to SIGKILL. Other helpers read the lines and report files that helper programs write.
 * process_status parses one /proc stat line, and process_table uses it to list every process for
 * the group queries and the tree kill. OrphanAdoption makes this process a subreaper, so
 * exit_code_within can also collect grandchildren that outlive their parent.
 */
#include "support/child_processes.hpp"

#include "support/test_environment.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process's own environment, handed to every spawned child so that it inherits it.
extern char** environ;

namespace test_support {

pid_t spawn_command(std::vector<std::string> const& arguments, int input, int output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 gives the child a copy without close-on-exec, so a pipe end made with O_CLOEXEC still
    // reaches the child as descriptor 0 or 1.
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0] and returns its error number, so the file actions are
    // released before anything is thrown.
    int const error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

namespace {

// waitpid's answer by `limit`: the pid once the child has ended, 0 while it
// still runs, -1 when it is no child of this process.
pid_t collect_within(pid_t pid, int& status, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    // Most children are ending already: look again soon at first.
    std::chrono::milliseconds pause { 1 };
    for (;;) {
        // WNOHANG keeps the loop free to check the deadline, and an interrupted call is simply
        // tried again.
        pid_t const waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid || (waited < 0 && errno != EINTR))
            return waited;
        if (std::chrono::steady_clock::now() >= deadline)
            return 0;
        std::this_thread::sleep_for(pause);
        // The pause goes 1, 2, 4, 8 ms and then stays at 10 ms.
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

}

int wait_for_child(pid_t pid, std::chrono::milliseconds limit)
{
    int status = 0;
    // Only 0, a child that still runs, falls through to the kill.
    if (collect_within(pid, status, limit) != 0)
        return status;
    ::kill(pid, SIGKILL);
    // The blocking wait after SIGKILL collects the child so that no zombie is left behind, and it
    // is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int stop_child(pid_t pid, std::chrono::milliseconds grace)
{
    ::kill(pid, SIGTERM);
    // wait_for_child sends SIGKILL once the grace period has passed.
    return wait_for_child(pid, grace);
}

std::string read_line_within(int descriptor, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
        // The time left is worked out again on every round, so many one-byte reads together never
        // wait past `limit`.
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("no whole line arrived in time");
        pollfd ready { descriptor, POLLIN, 0 };
        // A poll timeout or interruption goes round the loop again, and the check above then
        // throws once the time is up.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char character = 0;
        // Reading one byte at a time consumes nothing after the line feed, so later lines stay on
        // the descriptor for the next call.
        ssize_t const count = ::read(descriptor, &character, 1);
        // A count of 0 is end of file: the writer closed its end.
        if (count <= 0)
            throw std::runtime_error("the writer ended before a whole line");
        if (character == '\n')
            return line;
        line += character;
    }
}

StartReport read_start_report(platform::Path const& path)
{
    std::string const contents = read_file(path);
    std::vector<std::string> fields;
    size_t start = 0;
    // Each field ends with a NUL, so text after the last NUL is dropped: "dir\0prog\0-a\0" gives
    // the folder dir, the program prog and the arguments {-a}.
    for (size_t end = contents.find('\0'); end != std::string::npos; end = contents.find('\0', start)) {
        fields.push_back(contents.substr(start, end - start));
        start = end + 1;
    }
    // An empty report, or one with fewer than two fields, gives a default StartReport.
    if (fields.size() < 2)
        return {};
    return { fields[0], fields[1], { fields.begin() + 2, fields.end() } };
}

std::vector<LauncherStart> read_launcher_starts(platform::Path const& path)
{
    std::vector<LauncherStart> starts;
    // A missing file means no launcher has started yet, so the result is an empty list.
    if (!std::filesystem::exists(path))
        return starts;
    std::istringstream lines(read_file(path));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        // The fields are separated by tabs: the pid, the working folder and then the arguments.
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        if (fields.size() < 2)
            continue;
        starts.push_back({ static_cast<pid_t>(std::stol(fields[0])), fields[1], { fields.begin() + 2, fields.end() } });
    }
    return starts;
}

std::vector<LauncherStart> await_launcher_starts(platform::Path const& path, size_t count, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    auto starts = read_launcher_starts(path);
    // The whole file is read again every 10 ms until enough starts appear.
    while (starts.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        starts = read_launcher_starts(path);
    }
    return starts;
}

std::optional<char> process_state(pid_t pid)
{
    auto const status = process_status(pid);
    if (!status)
        return std::nullopt;
    return status->state;
}

std::optional<ProcessStatus> process_status(pid_t pid)
{
    // The stat file goes away once the process has been collected, so a failed read gives nothing.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return std::nullopt;
    // The name in parentheses may hold anything; after the last ')' come the
    // state, the parent and the process group.
    size_t const after_name = text.rfind(')');
    if (after_name == std::string::npos)
        return std::nullopt;
    // For "42 (a) b) S 1 42 …" the last ')' is the one after the name, which leaves state S,
    // parent 1 and group 42.
    std::istringstream fields(text.substr(after_name + 1));
    ProcessStatus status;
    if (!(fields >> status.state >> status.parent >> status.group))
        return std::nullopt;
    return status;
}

namespace {

// Every process that /proc lists right now, with where it stands.
std::vector<std::pair<pid_t, ProcessStatus>> process_table()
{
    std::vector<std::pair<pid_t, ProcessStatus>> table;
    std::error_code error;
    // The error_code overload makes an unreadable /proc give an empty table instead of throwing.
    for (auto const& entry : std::filesystem::directory_iterator("/proc", error)) {
        auto const name = entry.path().filename().native();
        // Only names made of digits are processes, so entries such as "self" are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t const pid = static_cast<pid_t>(std::stol(name));
        // A process that ends between the listing and this read is left out.
        if (auto const status = process_status(pid))
            table.emplace_back(pid, *status);
    }
    return table;
}

}

std::vector<pid_t> living_processes_in_group(pid_t group)
{
    std::vector<pid_t> found;
    for (auto const& [pid, status] : process_table()) {
        // Zombies have ended but keep their pid until they are collected.
        if (status.group == group && status.state != 'Z')
            found.push_back(pid);
    }
    return found;
}

void end_process_tree(pid_t root)
{
    // The whole tree is listed before anything in it ends: an orphan no
    // longer shows whose descendant it was.
    auto const table = process_table();
    std::vector<pid_t> tree { root };
    // The tree grows while it is walked, breadth first, and indexes stay valid when push_back
    // reallocates: root 10 with children 11 and 12, and 13 under 11, gives [10, 11, 12, 13].
    for (size_t index = 0; index < tree.size(); ++index) {
        for (auto const& [pid, status] : table) {
            if (status.parent == tree[index])
                tree.push_back(pid);
        }
    }
    // SIGKILL goes to the root first, and a pid that has already gone makes kill fail, which is
    // ignored.
    for (pid_t const pid : tree)
        ::kill(pid, SIGKILL);
}

bool disappears_within(pid_t pid, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // A zombie still has a stat entry, so here it counts as present.
        if (!process_state(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto const state = process_state(pid);
        // Unlike disappears_within, this counts a zombie as ended.
        if (!state || *state == 'Z')
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<pid_t> processes_running(platform::Path const& program)
{
    std::error_code error;
    // The path is resolved so that it compares equal to the resolved target of /proc/<pid>/exe,
    // and a program that cannot be resolved gives an empty list.
    auto const wanted = std::filesystem::canonical(program, error);
    std::vector<pid_t> found;
    if (error)
        return found;
    for (auto const& entry : std::filesystem::directory_iterator("/proc", error)) {
        auto const name = entry.path().filename().native();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code link_error;
        // Processes whose exe link cannot be read, such as kernel threads, are skipped.
        auto const executable = std::filesystem::read_symlink(entry.path() / "exe", link_error);
        if (!link_error && executable == wanted)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

OrphanAdoption::OrphanAdoption()
{
    // As a subreaper, this process receives orphaned descendants in place of the system's first
    // process, so waitpid can collect them.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) != 0)
        throw std::runtime_error("cannot adopt orphaned descendants");
}

OrphanAdoption::~OrphanAdoption()
{
    (void)::prctl(PR_SET_CHILD_SUBREAPER, 0UL, 0UL, 0UL, 0UL);
    int status = 0;
    // Collects every child that has already ended without blocking, and leaves running ones alone.
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
}

std::optional<int> exit_code_within(pid_t pid, std::chrono::milliseconds limit)
{
    int status = 0;
    // Only a collected child counts: 0 (still running) and -1 (not a child) both give nothing.
    if (collect_within(pid, status, limit) != pid)
        return std::nullopt;
    // A child killed by signal 9 gives 137, and one that exits with 3 gives 3.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}
