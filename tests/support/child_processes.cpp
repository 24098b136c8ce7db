#include "support/child_processes.hpp"

#include "support/test_environment.hpp"

#include <fstream>
#include <sstream>
#include <thread>

namespace test_support {

StartReport read_start_report(platform::Path const& path)
{
    std::string const contents = read_file(path);
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end = contents.find('\0'); end != std::string::npos; end = contents.find('\0', start)) {
        fields.push_back(contents.substr(start, end - start));
        start = end + 1;
    }
    if (fields.size() < 2)
        return {};
    return { fields[0], fields[1], { fields.begin() + 2, fields.end() } };
}

std::vector<LauncherStart> read_launcher_starts(platform::Path const& path)
{
    std::vector<LauncherStart> starts;
    if (!std::filesystem::exists(path))
        return starts;
    std::istringstream lines(read_file(path));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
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
    while (starts.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        starts = read_launcher_starts(path);
    }
    return starts;
}

std::optional<char> process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return std::nullopt;
    // The name in parentheses may hold anything; the state follows the last ')'.
    size_t const after_name = text.rfind(')');
    if (after_name == std::string::npos || after_name + 2 >= text.size())
        return std::nullopt;
    return text[after_name + 2];
}

bool disappears_within(pid_t pid, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!process_state(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}
