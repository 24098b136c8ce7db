#include "runtime/url_scheme.hpp"

#include "platform/environment.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

#include <string>
#include <vector>

namespace runtime {

namespace {

constexpr char const* SCHEME_KEY = "HKCU\\Software\\Classes\\zarvo2";

}

void register_url_scheme()
{
    auto const system_root = platform::environment_variable("SystemRoot");
    if (!system_root)
        return;
    auto const launcher = platform::current_executable_path();
    if (!launcher)
        return;

    platform::Path const reg = platform::join_path(*system_root, "System32/reg.exe");
    std::string const scheme_key = SCHEME_KEY;
    std::string const command_key = scheme_key + "\\shell\\open\\command";
    // Appended rather than added with operator+, on which GCC 12 at -O3 warns
    // falsely (-Wrestrict).
    std::string command = "\"";
    command += platform::to_utf8_lossy(launcher->native());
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
