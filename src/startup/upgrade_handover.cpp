/*
 * Checks and carries out the two halves of a launcher self-upgrade. check_upgrade_receipt vets a
 * receipt path given to a newly started launcher: the name must be RECEIPT_NAME, and it must sit
 * in a folder with the staging prefix directly inside the running executable's folder.
 * finish_launcher_update runs in the legacy staged launcher. It checks that it is itself the
 * staged file in the data folder, that the backup path and the target look right, and waits for
 * the previous process to exit. swap_launcher then copies it into a new staging folder beside the
 * target, sets the target aside and hands over through the SuccessorLaunch. When that fails, it
 * rolls back and reopens the previous launcher.
 */
#include "startup/upgrade_handover.hpp"

#include "platform/file.hpp"
#include "platform/file_replacement.hpp"
#include "platform/path_parts.hpp"
#include "platform/process.hpp"
#include "platform/temporary.hpp"
#include "platform/text.hpp"
#include "runtime/config.hpp"
#include "startup/successor_handshake.hpp"

#include <optional>
#include <string>

namespace startup {

namespace {

bool name_begins_with(std::optional<std::string> const& name, std::string_view prefix)
{
    // An absent name or one that is not valid UTF-8 never matches, whatever the prefix.
    return name && platform::is_valid_utf8(*name) && name->starts_with(prefix);
}

// Whether `path` lies directly inside `folder` (both canonical).
bool lies_directly_in(platform::Path const& path, platform::Path const& folder)
{
    // Only the direct parent counts: a path one folder deeper fails even though it lies below
    // `folder`.
    auto const parent = platform::parent_folder(path);
    return parent && platform::same_path(*parent, folder);
}

// The backup path is only checked, never touched, and need not exist; a
// folder that cannot be resolved makes it invalid rather than an error.
bool is_legacy_backup_path(platform::Path const& backup_path, platform::Path const& data_folder)
{
    auto const parent = platform::parent_folder(backup_path);
    if (!parent)
        return false;
    // Only the parent is resolved, because the backup file itself need not exist.
    auto const folder = platform::canonical_path(*parent);
    return folder && platform::same_path(*folder, data_folder)
        && name_begins_with(platform::final_name(backup_path), LEGACY_BACKUP_PREFIX);
}

bool is_launcher_executable_name(std::optional<std::string> const& name)
{
    if (!name)
        return false;
    // Exactly three characters, compared after lowering ASCII letters: "Launcher.EXE" passes,
    // "tool.bat" and "tool.ex" do not.
    auto const extension = platform::name_extension(*name);
    if (!extension || extension->size() != 3)
        return false;
    std::string lowered = *extension;
    for (char& character : lowered) {
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    }
    return lowered == "exe";
}

// Everything after the validation: stage the new launcher, keep the target
// aside, hand over to the successor and undo the swap when that fails.
platform::Status swap_launcher(platform::Path const& staged_launcher, platform::Path const& target,
    platform::Path const& target_folder, SuccessorLaunch const& launch)
{
    // Created inside the target's own folder, which is where check_upgrade_receipt later requires
    // the successor's receipt folder to be.
    auto staging_folder = platform::TemporaryFolder::create_in(target_folder, UPGRADE_STAGING_PREFIX);
    if (!staging_folder)
        return platform::fail(std::move(staging_folder.error()));
    platform::Path const staging_path = staging_folder->path();
    // The swap now owns the staging folder, so each early return below removes it with whatever
    // was copied into it.
    LauncherSwap swap {
        .target = target,
        .target_folder = target_folder,
        .staging_folder = std::move(*staging_folder),
        .previous_exe = platform::join_path(staging_path, PREVIOUS_NAME),
        .successor_exe = platform::join_path(staging_path, SUCCESSOR_NAME),
        .receipt_path = platform::join_path(staging_path, RECEIPT_NAME),
        .target_replaced = false,
    };

    // Flushed before it can be renamed onto the target: a power cut must not
    // leave a short or empty launcher there.
    if (auto copied = platform::copy_file(staged_launcher, swap.successor_exe); !copied)
        return copied;
    if (auto synced = platform::sync_file(swap.successor_exe); !synced)
        return synced;
    // The target keeps the previous launcher while "previous.exe" names it
    // too, until the new launcher replaces it in one rename.
    if (auto kept = platform::keep_as_backup(swap.target, swap.previous_exe); !kept)
        return platform::fail(std::move(kept.error()).add_context("Could not move the previous launcher aside"));

    // On success the successor has confirmed its start, so the staging folder and "previous.exe"
    // are no longer needed, and a failure to remove them is ignored.
    auto launched = launch(swap);
    if (launched) {
        (void)swap.staging_folder.remove();
        return {};
    }

    if (auto rolled_back = rollback_launcher_swap(swap); !rolled_back) {
        // "previous.exe" is now the only copy of the previous launcher: the
        // folder stays, and the message says where it is.
        swap.staging_folder.release();
        // Reads as "<launch error>. Rollback could not finish: <rollback error>. Backup: <path of
        // previous.exe>".
        return platform::fail(launched.error().chain_text() + ". Rollback could not finish: "
            + rolled_back.error().chain_text() + ". Backup: " + platform::to_utf8_lossy(swap.previous_exe.native()));
    }

    // The launch error stays the result even when the reopen succeeds; only a failed reopen
    // replaces it.
    platform::Status result = std::move(launched);
    // Disowned, not released: the error box follows at once, and no reaper
    // thread may be starting or ending when it forks.
    if (auto restarted = platform::Process::start(swap.target, {}, swap.target_folder); restarted)
        restarted->disown();
    else
        result = platform::fail(std::move(restarted.error()).add_context("Restored the previous launcher but could not reopen it"));
    (void)swap.staging_folder.remove();
    return result;
}

}

platform::Result<platform::Path> check_upgrade_receipt(platform::Path const& receipt_path)
{
    return check_upgrade_receipt(receipt_path, platform::current_executable_path());
}

platform::Result<platform::Path> check_upgrade_receipt(
    platform::Path const& receipt_path, platform::Result<platform::Path> const& running_executable)
{
    // Each failure below returns before anything is touched; the receipt's own existence is never
    // checked.
    if (!running_executable)
        return platform::fail(running_executable.error());
    auto const executable = platform::canonical_path(*running_executable);
    if (!executable)
        return platform::fail(executable.error());
    auto const launcher_folder = platform::parent_folder(*executable);
    if (!launcher_folder)
        return platform::fail("Missing launcher folder");

    auto const candidate = platform::parent_folder(receipt_path);
    if (!candidate)
        return platform::fail("Missing upgrade staging folder");
    auto const staging_folder = platform::canonical_path(*candidate);
    if (!staging_folder)
        return platform::fail(staging_folder.error());

    // For a launcher in folder D, the receipt must be D/<prefix…>/RECEIPT_NAME; the same name one
    // folder deeper, or in a folder without the prefix, is rejected.
    bool const valid = lies_directly_in(*staging_folder, *launcher_folder)
        && name_begins_with(platform::final_name(*staging_folder), UPGRADE_STAGING_PREFIX)
        && platform::final_name(receipt_path) == RECEIPT_NAME;
    if (!valid)
        return platform::fail("Invalid launcher upgrade receipt path");
    // Rebuilt from the canonical folder, so later use does not depend on how the caller spelled
    // the path.
    return platform::join_path(*staging_folder, RECEIPT_NAME);
}

platform::Status wait_for_previous_launcher(std::uint32_t process_id)
{
    // An observer that cannot be opened is an error, while an empty one is treated as a process
    // that has already ended.
    auto observer = platform::ProcessObserver::open(process_id);
    if (!observer)
        return platform::fail("Could not wait for the previous launcher");
    if (!*observer)
        return {};
    // A wait that fails and a wait that times out both give the same error.
    auto ended = (*observer)->wait_for_exit(PREVIOUS_LAUNCHER_WAIT);
    if (!ended || !*ended)
        return platform::fail("The previous launcher did not exit");
    return {};
}

platform::Status finish_launcher_update(std::uint32_t previous_process_id, platform::Path const& staged_launcher,
    platform::Path const& replacement_target, platform::Path const& backup_path)
{
    return finish_launcher_update(platform::current_executable_path(), previous_process_id, staged_launcher,
        replacement_target, backup_path);
}

platform::Status finish_launcher_update(platform::Result<platform::Path> const& running_executable,
    std::uint32_t previous_process_id, platform::Path const& staged_launcher,
    platform::Path const& replacement_target, platform::Path const& backup_path, SuccessorLaunch const& launch)
{
    // Rejected before any path is resolved; an id of 0 or this process's own id cannot name the
    // launcher being replaced.
    if (previous_process_id == 0 || previous_process_id == platform::current_process_id())
        return platform::fail("Invalid previous launcher process");

    auto const staged = platform::canonical_path(staged_launcher);
    if (!staged)
        return platform::fail(staged.error());
    if (!running_executable)
        return platform::fail(running_executable.error());
    auto const executable = platform::canonical_path(*running_executable);
    if (!executable)
        return platform::fail(executable.error());
    // The running program must be the staged file itself, so it copies its own executable onto the
    // target.
    if (!platform::same_path(*staged, *executable))
        return platform::fail("Upgrade source does not match this executable");

    auto const known_folders = platform::known_folders();
    if (!known_folders)
        return platform::fail("Missing installation folder");
    auto const data_folder = platform::canonical_path(
        platform::join_path(known_folders->roaming_app_data, runtime::DATA_FOLDER_NAME));
    if (!data_folder)
        return platform::fail(data_folder.error());

    if (!lies_directly_in(*staged, *data_folder)
        || !name_begins_with(platform::final_name(*staged), LEGACY_STAGING_PREFIX))
        return platform::fail("Invalid legacy launcher staging file");

    if (!is_legacy_backup_path(backup_path, *data_folder))
        return platform::fail("Invalid legacy launcher backup path");

    // Waits only after every argument check, so bad input fails at once, and before the target is
    // resolved or moved, so the previous launcher has ended first.
    if (auto waited = wait_for_previous_launcher(previous_process_id); !waited)
        return waited;

    auto const target = platform::canonical_path(replacement_target);
    if (!target)
        return platform::fail(target.error());
    // The target must be an existing regular file with an .exe name, and must not be the staged
    // file, which the swap copies from.
    if (platform::same_path(*target, *staged) || !platform::is_regular_file(*target)
        || !is_launcher_executable_name(platform::final_name(*target)))
        return platform::fail("Invalid launcher replacement target");
    auto const target_folder = platform::parent_folder(*target);
    if (!target_folder)
        return platform::fail("Missing original launcher folder");

    return swap_launcher(*staged, *target, *target_folder, launch);
}

}
