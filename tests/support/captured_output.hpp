#pragma once

#include "platform/paths.hpp"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// What a child process gets as its standard output.
enum class StandardOutput {
    Captured,
    // No descriptor 1 at all, as a windowed program started without redirection has.
    Missing,
    // A pipe whose reader has already gone away.
    BrokenPipe,
};

struct CapturedRun {
    std::string standard_output;
    std::string standard_error;
    // The exit code, 128 + N after signal N, or -1 when the child had to be killed.
    int exit_status = -1;
};

// A child process started with this process's environment and its standard
// output and error streams captured.
class CapturedChild {
public:
    CapturedChild(platform::Path const& program, std::vector<std::string> const& arguments,
        StandardOutput standard_output = StandardOutput::Captured);
    ~CapturedChild();
    CapturedChild(CapturedChild const&) = delete;
    CapturedChild& operator=(CapturedChild const&) = delete;

    [[nodiscard]] pid_t id() const { return m_pid; }

    // The standard output up to its first line feed (not included), or what
    // there is once the stream ends or `limit` has passed.
    std::string read_output_line(std::chrono::milliseconds limit);
    // Whether anything (or the end) is waiting on the standard error stream right now.
    bool has_error_output();

    // Collects both streams until the child ends; a child still running after
    // `limit` is killed.
    CapturedRun finish(std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    pid_t m_pid = -1;
    int m_output = -1;
    int m_error = -1;
    // Standard output read ahead of finish().
    std::string m_output_read;
};

CapturedRun run_captured(platform::Path const& program, std::vector<std::string> const& arguments,
    StandardOutput standard_output = StandardOutput::Captured);

}
