#include "startup/successor_handshake.hpp"

#include "platform/file.hpp"
#include "platform/file_replacement.hpp"

#include <string>
#include <vector>

namespace startup {

namespace {

// Polls until the receipt appears, the launcher ends or the deadline passes.
// Within one round an exit counts before a receipt, and a receipt before the
// deadline.
platform::Status await_receipt(platform::Process& successor, platform::Path const& receipt_path)
{
    auto const deadline = std::chrono::steady_clock::now() + SUCCESSOR_START_DEADLINE;
    for (;;) {
        auto ended = successor.try_wait();
        if (!ended)
            return platform::fail(std::move(ended.error()));
        if (*ended)
            return platform::fail(launcher_closed_error(**ended));
        if (platform::is_regular_file(receipt_path))
            return {};
        if (std::chrono::steady_clock::now() >= deadline)
            return platform::fail("The updated launcher did not start in time");
        platform::sleep_for(SUCCESSOR_POLL_INTERVAL);
    }
}

}

platform::Status launch_successor(LauncherSwap& swap)
{
    // One rename over the previous launcher, which "previous.exe" also
    // names: the target never stands empty.
    if (auto moved = platform::rename_replacing(swap.successor_exe, swap.target); !moved)
        return moved;
    swap.target_replaced = true;
    // Made to last before anything relies on it: once the receipt is there,
    // the staging folder goes, and with it "previous.exe".
    if (auto synced = platform::sync_folder(swap.target_folder); !synced)
        return synced;

    // In a group of its own, so that ending it ends everything it started:
    // its error box, for one, is a process of its own that would otherwise
    // stay on screen.
    std::vector<std::string> const arguments { std::string(LAUNCHER_UPDATE_READY_OPTION), swap.receipt_path.native() };
    auto successor = platform::Process::start(swap.target, arguments, swap.target_folder, platform::ProcessGroup::OwnGroup);
    if (!successor)
        return platform::fail(std::move(successor.error()));

    if (auto confirmed = await_receipt(*successor, swap.receipt_path); !confirmed) {
        // Also when it has ended by itself: what it started may live on.
        (void)successor->terminate();
        (void)successor->wait();
        return confirmed;
    }
    successor->release();
    return {};
}

platform::Status rollback_launcher_swap(LauncherSwap const& swap)
{
    if (swap.target_replaced) {
        auto const failed = platform::join_path(swap.staging_folder.path(), FAILED_LAUNCHER_NAME);
        return platform::replace_keeping_backup(swap.target, failed, swap.previous_exe);
    }
    // The new launcher never arrived: the target still holds the previous
    // one, unless the file system made no second name for it.
    return platform::restore_backup(swap.target, swap.previous_exe);
}

platform::ErrorChain launcher_closed_error(platform::ExitStatus status)
{
    return platform::ErrorChain("The updated launcher closed during startup (" + platform::exit_status_text(status) + ")");
}

}
