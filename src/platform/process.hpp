#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// How a finished process ended, as the exit code its parent reads. A process
// ended by signal N reads as 128 + N, the way shells report it.
struct ExitStatus {
    std::uint32_t code = 0;
};

// "exit code: " and the code in decimal; a code whose signed 32-bit reading
// is negative (a crash code on some systems) is written "0x" and lowercase
// hexadecimal instead.
std::string exit_status_text(ExitStatus status);

// Which process group a started child joins.
enum class ProcessGroup {
    // This process's own, as children join by default.
    Shared,
    // A new group that the child leads, so that ending it can also end what it
    // started: processes it forked and left behind outlive it otherwise.
    OwnGroup,
};

// A started child process. Dropping it without a wait is release(): the
// child keeps running and a reaper collects it when it ends, so it never
// stays a zombie.
class Process {
public:
    Process() = default;
    explicit Process(pid_t pid, ProcessGroup group = ProcessGroup::Shared)
        : m_pid(pid)
        , m_group(group)
    {
    }
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(Process const&) = delete;
    Process& operator=(Process const&) = delete;
    ~Process();

    // Starts `program` with `arguments` after it (the program path itself is
    // the first argument), each passed unchanged. Environment and standard
    // streams are this process's own, and no other descriptor is passed on;
    // the working folder is this process's own unless one is given. A relative program path is taken from this process's folder.
    static Result<Process> start(Path const& program, std::vector<std::string> const& arguments,
        std::optional<Path> const& working_folder = std::nullopt, ProcessGroup group = ProcessGroup::Shared);

    [[nodiscard]] pid_t id() const { return m_pid; }
    [[nodiscard]] bool is_valid() const { return m_pid > 0; }

    // Without blocking: the exit status once the process has ended, nothing
    // while it still runs. A process leading its own group is not collected
    // yet, so that its group can still be ended.
    Result<std::optional<ExitStatus>> try_wait();
    // Blocks until the process has ended, and collects it.
    Result<ExitStatus> wait();
    // Kills the process at once; one leading its own group is killed with
    // every process of that group, also after it has ended by itself, until
    // it is collected. One that has already ended is no error.
    Status terminate();

    // Stops tracking the process without waiting for it or stopping it.
    void release();
    // Stops tracking the process and starts no reaper: if it ends before
    // this process does, it stays a zombie until then. For a process that
    // is about to end and may show its error box first. The box is drawn by
    // a forked child, which keeps locked for ever whatever lock another
    // thread holds at the fork; a reaper thread that is still starting, or
    // already ending, can hold the allocator's (seen under AddressSanitizer,
    // where the box then never shows).
    void disown();

private:
    pid_t m_pid = -1;
    ProcessGroup m_group = ProcessGroup::Shared;
    // Set once the process is known to have ended.
    std::optional<ExitStatus> m_exit_status;
    // Set once the process has been collected; its id (and with it the id of
    // the group it led) is free for reuse from then on and must not be
    // signalled again.
    bool m_collected = false;
};

// A process this one did not start, opened only to wait for its end.
class ProcessObserver {
public:
    // Nothing when no process has this id (any more).
    static Result<std::optional<ProcessObserver>> open(std::uint32_t process_id);

    ProcessObserver(ProcessObserver&& other) noexcept;
    ProcessObserver& operator=(ProcessObserver&&) = delete;
    ProcessObserver(ProcessObserver const&) = delete;
    ProcessObserver& operator=(ProcessObserver const&) = delete;
    ~ProcessObserver();

    // True when the process ended within `timeout`, false when it still runs.
    Result<bool> wait_for_exit(std::chrono::milliseconds timeout);

private:
    explicit ProcessObserver(int descriptor)
        : m_descriptor(descriptor)
    {
    }

    int m_descriptor = -1;
};

// Makes a write past the process's file-size limit fail with EFBIG, like
// any other write error, instead of ending the process with SIGXFSZ.
// Programs this process starts get the default handling back.
void ignore_file_size_limit_signal();

std::uint32_t current_process_id();

// Blocks the calling thread.
void sleep_for(std::chrono::milliseconds duration);

}
