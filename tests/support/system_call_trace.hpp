#pragma once

#include "platform/paths.hpp"
#include "support/captured_output.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace test_support {

// A program run under strace, recording the system calls named in `calls`
// (strace's -e trace= list) with the paths of their descriptors; -f follows
// its children when `follow_children` is set.
class SystemCallTrace {
public:
    SystemCallTrace(platform::Path const& log, std::string const& calls, std::vector<std::string> const& command,
        bool follow_children = false);

    // Waits for the program as CapturedChild::finish does, then reads the
    // calls that succeeded (those that gave no error).
    CapturedRun finish(std::chrono::milliseconds limit = std::chrono::seconds(60));

    // The index of the first successful call from `from` on that matches the
    // regular expression, or the number of calls when none does.
    [[nodiscard]] size_t first(std::string const& pattern, size_t from = 0) const;
    [[nodiscard]] size_t size() const { return m_calls.size(); }
    // The whole log, to show when a test fails.
    [[nodiscard]] std::string text() const;

private:
    platform::Path m_log;
    CapturedChild m_child;
    std::vector<std::string> m_calls;
};

// A path written as a regular expression that matches it alone.
std::string path_pattern(platform::Path const& path);

}
