#include "runtime/url_scheme.hpp"

#include "platform/environment.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/url_handler.hpp"

#include <string>
#include <vector>

namespace runtime {

namespace {

constexpr char const* SCHEME_KEY = "HKCU\\Software\\Classes\\zarvo2";

// Writes the scheme's three values under the user's class registrations
// with the reg.exe below `system_root`, one run after the other.
void register_with_reg_exe(std::string const& system_root, platform::Path const& launcher)
{
    platform::Path const reg = platform::join_path(system_root, "System32/reg.exe");
    std::string const scheme_key = SCHEME_KEY;
    std::string const command_key = scheme_key + "\\shell\\open\\command";
    // Appended rather than added with operator+, on which GCC 12 at -O3 warns
    // falsely (-Wrestrict).
    std::string command = "\"";
    command += platform::to_utf8_lossy(launcher.native());
    command += "\" \"%1\"";

    std::vector<std::vector<std::string>> const runs {
        { "ADD", scheme_key, "/ve", "/d", "URL:ZARVO 2 Invite", "/f" },
        { "ADD", scheme_key, "/v", "URL Protocol", "/d", "", "/f" },
        { "ADD", command_key, "/ve", "/d", command, "/f" },
    };
    for (auto const& arguments : runs) {
        auto process = platform::Process::start(reg, arguments);
        if (!process)
            continue;
        (void)process->wait();
    }
}

}

void register_url_scheme()
{
    auto const system_root = platform::environment_variable("SystemRoot");
    auto const launcher = platform::current_executable_path();
    if (!launcher)
        return;
    if (system_root) {
        register_with_reg_exe(*system_root, *launcher);
        return;
    }
    // A Linux session: the desktop's own lookup of scheme handlers.
    (void)platform::register_url_handler({ "zarvo2", "ZARVO 2 Launcher", std::string(DESKTOP_ENTRY), *launcher });
}

}
