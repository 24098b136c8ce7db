#include "support/child_processes.hpp"

#include "support/test_environment.hpp"

#include <fstream>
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
