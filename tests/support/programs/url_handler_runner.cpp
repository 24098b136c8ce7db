// Registers a program as the zarvo2:// handler in a process of its own, as
// the launcher does, for tests that watch or refuse its system calls.
//   url_handler_runner [--refusing WHAT] PROGRAM
// WHAT is a refusal of system_call_refusal.hpp, in place from just before
// the registration. Writes "registered", or "error: " and the error's chain
// form, on a line; exits with 125 when the refusal does not work.
#include "platform/url_handler.hpp"
#include "system_call_refusal.hpp"

#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    bool const refusing = argc == 4 && std::string_view(argv[1]) == "--refusing";
    if (argc != 2 && !refusing) {
        std::fputs("usage: url_handler_runner [--refusing WHAT] PROGRAM\n", stderr);
        return 2;
    }
    if (refusing) {
        if (std::string const failure = system_call_refusal::refuse(argv[2]); !failure.empty()) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            return 125;
        }
    }
    auto const registered = platform::register_url_handler(
        { "zarvo2", "ZARVO 2 Launcher", "zarvo2-launcher.desktop", platform::Path(argv[argc - 1]) });
    std::string const line = registered ? "registered\n" : "error: " + registered.error().chain_text() + "\n";
    std::fputs(line.c_str(), stdout);
    return registered ? 0 : 1;
}
