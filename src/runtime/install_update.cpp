#include "runtime/install_update.hpp"

#include "platform/file.hpp"
#include "platform/temporary.hpp"

namespace runtime {

namespace {

constexpr std::string_view UNPACK_FOLDER_NAME = "runtime";

}

ArchiveKind update_archive_kind(std::string_view platform, std::string_view archive_url)
{
    if (platform.starts_with("windows"))
        return ArchiveKind::zip;
    std::string_view const before_query = archive_url.substr(0, archive_url.find('?'));
    return before_query.ends_with(".zip") ? ArchiveKind::zip : ArchiveKind::tar_gzip;
}

platform::Status publish_build(LauncherConfig const& config, platform::Path const& unpack_folder,
    platform::Path const& target_folder)
{
    if (!has_game_executable(config.game_executable, unpack_folder))
        return platform::fail("The archive did not contain the game executable");
    // The unpacked files reach the disk before their folder is published: a
    // power cut after the rename must not leave a build of empty files.
    if (auto synced = platform::sync_file_system(unpack_folder); !synced)
        return platform::fail(std::move(synced.error()).add_context("Could not publish the verified game"));
    // Refusing to replace keeps a build that another launcher published at
    // the same moment; a folder that exists without the game is an error.
    auto renamed = platform::rename_no_replace(unpack_folder, target_folder);
    if (renamed) {
        // The new name itself is only lasting once its folder is flushed;
        // the build is there either way.
        (void)platform::sync_folder(target_folder.parent_path());
        return {};
    }
    if (has_game_executable(config.game_executable, target_folder))
        return {};
    return platform::fail(std::move(renamed.error()).add_context("Could not publish the verified game"));
}

platform::Status install_update(LauncherConfig const& config, UpdateAgent const& agent, Manifest const& manifest,
    platform::Path const& target_folder, StatusSink const& status_sink)
{
    // Every library the update needs is loaded before the download starts:
    // libcurl and OpenSSL came with the agent, and a missing unpacker ends
    // the update here instead of after the whole archive has arrived.
    ArchiveKind const kind = update_archive_kind(config.platform, manifest.url);
    if (auto loaded = load_unpacker(kind); !loaded)
        return loaded;

    status_sink("Downloading game update…");
    if (auto created = platform::create_directories(platform::join_path(config.data_folder, config.versions_folder));
        !created)
        return created;

    // Updates that were killed or lost their power left their temporary
    // folders; those of launchers that are still running are locked.
    platform::remove_abandoned_temporary_folders(config.data_folder);

    // The temporary folder is removed with whatever it still holds when this
    // returns, after the download file in it has been closed.
    auto temporary_folder = platform::TemporaryFolder::create_in(config.data_folder);
    if (!temporary_folder)
        return platform::fail(std::move(temporary_folder.error()));

    {
        auto download_file = platform::create_nameless_file(temporary_folder->path());
        if (!download_file)
            return platform::fail(std::move(download_file.error()));

        auto response = https_get(agent, manifest.url);
        if (!response)
            return platform::fail(std::move(response.error()));
        if (auto verified = download_verified(std::move(response->body), *download_file, manifest.sha256); !verified)
            return verified;

        status_sink("Installing verified game update…");
        auto const unpack_folder = platform::join_path(temporary_folder->path(), UNPACK_FOLDER_NAME);
        if (auto created = platform::create_directory(unpack_folder); !created)
            return created;

        auto extracted = extract_archive(std::move(*download_file), unpack_folder, kind);
        if (!extracted)
            return extracted;
        if (auto published = publish_build(config, unpack_folder, target_folder); !published)
            return published;
    }
    (void)temporary_folder->remove();
    return {};
}

}
