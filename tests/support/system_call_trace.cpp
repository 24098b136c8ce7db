#include "support/system_call_trace.hpp"

#include "support/test_environment.hpp"

#include <regex>
#include <sstream>

namespace test_support {

namespace {

std::vector<std::string> strace_arguments(
    platform::Path const& log, std::string const& calls, std::vector<std::string> const& command, bool follow_children)
{
    // LeakSanitizer stops a program's threads with ptrace to look for leaks,
    // which a traced program cannot: it would end in an error of its own.
    std::vector<std::string> arguments { "-qq", "-y", "-e", "trace=" + calls, "-e", "signal=none", "-o", log.native(),
        "-E", "ASAN_OPTIONS=" + sanitizer_options_without_leak_check() };
    if (follow_children)
        arguments.insert(arguments.begin(), "-f");
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}

}

SystemCallTrace::SystemCallTrace(platform::Path const& log, std::string const& calls,
    std::vector<std::string> const& command, bool follow_children)
    : m_log(log)
    , m_child("/usr/bin/strace", strace_arguments(log, calls, command, follow_children))
{
}

CapturedRun SystemCallTrace::finish(std::chrono::milliseconds limit)
{
    CapturedRun run = m_child.finish(limit);
    // A call that succeeded gives a number that is no error, with the path
    // of a new descriptor after it.
    std::regex const succeeded(R"(= \d+(<.*>)?$)");
    std::istringstream log(read_file(m_log));
    for (std::string line; std::getline(log, line);) {
        if (std::regex_search(line, succeeded))
            m_calls.push_back(line);
    }
    return run;
}

size_t SystemCallTrace::first(std::string const& pattern, size_t from) const
{
    std::regex const call(pattern);
    for (size_t index = from; index < m_calls.size(); ++index) {
        if (std::regex_search(m_calls[index], call))
            return index;
    }
    return m_calls.size();
}

std::string SystemCallTrace::text() const
{
    return "\n" + read_file(m_log);
}

std::string path_pattern(platform::Path const& path)
{
    return std::regex_replace(path.native(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

}
