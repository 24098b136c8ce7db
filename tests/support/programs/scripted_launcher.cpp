// The launcher's real start (mode choice, panic hook, error box, exit status
// and final error output) around a scripted start-up in place of the command
// line. ZARVO2_SCRIPTED_START chooses what the start-up does:
//   panic           panics on the main thread
//   throw           throws a std::runtime_error
//   throw-int       throws an int
//   thread-panic    panics on a second thread, then writes "main thread goes on" and succeeds
//   fail:A|B|...    fails with the message A, caused by B, and so on
//   write:N         writes N bytes to the new file ZARVO2_SCRIPTED_FILE and
//                   fails with the write's error, if any
//   (unset)         succeeds
// The arguments only choose the mode, as the launcher's own do.
#include "platform/console.hpp"
#include "platform/file.hpp"
#include "platform/panic.hpp"
#include "startup/launcher_main.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

platform::ErrorChain chain_from(std::string const& messages)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end = messages.find('|'); end != std::string::npos; end = messages.find('|', start)) {
        parts.push_back(messages.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(messages.substr(start));
    platform::ErrorChain error(parts.back());
    for (auto part = parts.rbegin() + 1; part != parts.rend(); ++part)
        error = std::move(error).add_context(*part);
    return error;
}

platform::Status scripted_start(std::span<std::string const>)
{
    char const* script = std::getenv("ZARVO2_SCRIPTED_START");
    std::string const action = script ? script : "";
    if (action == "panic")
        platform::panic("scripted panic");
    if (action == "throw")
        throw std::runtime_error("scripted exception");
    if (action == "throw-int")
        throw 42;
    if (action == "thread-panic") {
        std::thread background([] { platform::run_catching_panics([] { platform::panic("background panic"); }); });
        background.join();
        return platform::write_standard_output("main thread goes on\n");
    }
    if (action.starts_with("fail:"))
        return platform::fail(chain_from(action.substr(5)));
    if (action.starts_with("write:")) {
        auto file = platform::File::create_new(std::getenv("ZARVO2_SCRIPTED_FILE"));
        if (!file)
            return platform::fail(std::move(file.error()));
        return file->write_all(std::string(std::stoul(action.substr(6)), 'x'));
    }
    return {};
}

}

int main(int argc, char** argv)
{
    std::vector<std::string> const arguments(argv, argv + argc);
    return startup::run_as_process([&] { return startup::launcher_main(arguments, scripted_start); });
}
