#include "runtime/game_start.hpp"

#include "platform/path_parts.hpp"
#include "platform/text.hpp"

#include <vector>

namespace runtime {

platform::Result<platform::Process> start_game(platform::Path const& executable,
    std::optional<std::string> const& invite_link)
{
    auto canonical = platform::canonical_path(executable);
    if (!canonical)
        return platform::fail(std::move(canonical.error()).add_context("The game executable is missing"));

    // The canonical form carries no prefix here that a working folder would
    // have to shed, so the folder is used as it stands.
    auto const folder = platform::parent_folder(*canonical);
    if (!folder)
        return platform::fail("The game folder is missing");

    // Arguments travel as a vector, so the link arrives unchanged without any
    // command-line quoting. A folder or a file that is no program passes the
    // canonicalisation and fails here.
    std::vector<std::string> arguments;
    if (invite_link)
        arguments.push_back(*invite_link);
    auto process = platform::Process::start(*canonical, arguments, *folder);
    if (!process)
        return platform::fail(game_start_context(std::move(process.error()), *canonical));

    platform::sleep_for(GAME_START_WAIT);

    // One look only. On any failure the process is dropped, which releases
    // it without stopping it.
    auto ended = process->try_wait();
    if (!ended)
        return platform::fail(std::move(ended.error()));
    if (*ended)
        return platform::fail(game_closed_error(**ended));
    return std::move(*process);
}

platform::ErrorChain game_closed_error(platform::ExitStatus status)
{
    return platform::ErrorChain("ZARVO 2 closed during startup (" + platform::exit_status_text(status) + ")");
}

platform::ErrorChain game_start_context(platform::ErrorChain error, platform::Path const& canonical_executable)
{
    return std::move(error).add_context("Could not start " + platform::to_utf8_lossy(canonical_executable.native()));
}

}
