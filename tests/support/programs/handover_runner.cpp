// Finishes a launcher self-upgrade hand-over in a process of its own, as the
// staged launcher does, taking the staged launcher for the running program,
// for tests that run it under conditions their own process must not share.
//   handover_runner PREVIOUS_PROCESS_ID STAGED TARGET BACKUP
// Writes "finished", or "error: " and the error's chain form, on a line.
#include "startup/upgrade_handover.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: handover_runner PREVIOUS_PROCESS_ID STAGED TARGET BACKUP\n", stderr);
        return 2;
    }
    platform::Path const staged(argv[2]);
    auto const finished = startup::finish_launcher_update(platform::Result<platform::Path>(staged),
        static_cast<std::uint32_t>(std::stoul(argv[1])), staged, platform::Path(argv[3]), platform::Path(argv[4]));
    std::string const line = finished ? "finished\n" : "error: " + finished.error().chain_text() + "\n";
    std::fputs(line.c_str(), stdout);
    return finished ? 0 : 1;
}
