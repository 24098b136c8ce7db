#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// A started child process. Dropping it without release() or a wait leaves the
// child running and hands it to a reaper, so it never stays a zombie.
class Process {
public:
    Process() = default;
    explicit Process(pid_t pid)
        : m_pid(pid)
    {
    }
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(Process const&) = delete;
    Process& operator=(Process const&) = delete;
    ~Process();

    [[nodiscard]] pid_t id() const { return m_pid; }
    [[nodiscard]] bool is_valid() const { return m_pid > 0; }

    // Stops tracking the process without waiting for it or stopping it.
    void release();

private:
    pid_t m_pid = -1;
};

}
