// Runs the launch flow once in update mode, as the launcher's background task
// does, with the configuration that the environment gives it (HOME,
// XDG_DATA_HOME, ZARVO2_UPDATE_MANIFEST, SSL_CERT_FILE, SystemRoot). Writes
// each status text on a line of its own the moment it arrives, then "started"
// or "error: " and the error's chain form, and leaves the game running.
// Tests kill it at chosen moments to see what an interrupted launcher leaves.
#include "runtime/config.hpp"
#include "runtime/launch_flow.hpp"

#include <cstdio>
#include <string>

namespace {

void write_line(std::string const& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}

int main()
{
    auto config = runtime::load_config(std::nullopt);
    if (!config) {
        write_line("error: " + config.error().chain_text());
        return 1;
    }
    auto game = runtime::prepare_and_launch(*config, std::nullopt, std::nullopt,
        [](std::string_view text) { write_line(std::string(text)); });
    if (!game) {
        write_line("error: " + game.error().chain_text());
        return 1;
    }
    game->release();
    write_line("started");
    return 0;
}
