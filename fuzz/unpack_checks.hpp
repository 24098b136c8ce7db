#pragma once

// Unpacking an archive from the network into a fresh folder must never
// crash, write outside that folder or leave a link or any other special
// file behind.

#include "fuzz_support.hpp"
#include "platform/file.hpp"
#include "platform/temporary.hpp"
#include "runtime/extract_archive.hpp"

#include <filesystem>
#include <optional>
#include <span>

namespace fuzz_support {

inline bool lies_within(std::filesystem::path const& path, std::filesystem::path const& folder)
{
    auto const relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// Below `scan_root` there may only be the folders leading to `unpack_folder`,
// the archive file and what lies in the unpack folder.
inline void check_tree(std::filesystem::path const& scan_root, std::filesystem::path const& unpack_folder,
    std::filesystem::path const& archive_path)
{
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(scan_root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        auto const& path = it->path();
        auto const status = std::filesystem::symlink_status(path);
        require(std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status),
            "unpacking creates only files and folders");
        bool const allowed = lies_within(path, unpack_folder) || lies_within(unpack_folder, path)
            || path == archive_path;
        require(allowed, "nothing is written outside the unpack folder");
    }
}

// Unpacks the archive into a folder nested in a fresh scratch folder, so that
// a name escaping by one or two levels still lands where it is seen, and
// checks what was made.
class UnpackScratch {
public:
    UnpackScratch()
    {
        auto scratch = platform::TemporaryFolder::create_in(std::filesystem::temp_directory_path(), ".zarvo2-fuzz-");
        require(scratch.has_value(), "a scratch folder can be made");
        m_scratch.emplace(std::move(*scratch));
        m_root = m_scratch->path() / "a" / "b";
        std::filesystem::create_directories(m_root);
    }

    // Where unpack_written() finds the archive.
    [[nodiscard]] std::filesystem::path archive_path() const { return m_root / "archive"; }

    void unpack(std::span<std::byte const> archive, runtime::ArchiveKind kind) const
    {
        {
            auto file = platform::File::create_new(archive_path());
            require(file.has_value(), "the archive file can be made");
            require(file->write_all(archive).has_value(), "the archive file can be written");
        }
        unpack_written(kind);
    }

    // Unpacks the archive that was written to archive_path(), and removes it.
    void unpack_written(runtime::ArchiveKind kind) const
    {
        auto const unpack_folder = m_root / "unpack" / "runtime";
        std::filesystem::create_directories(unpack_folder);
        auto file = platform::File::open_for_reading(archive_path());
        require(file.has_value(), "the archive file can be opened");
        (void)runtime::extract_archive(std::move(*file), unpack_folder, kind);
        check_tree(m_scratch->path(), unpack_folder, archive_path());
        std::filesystem::remove_all(m_root / "unpack");
        std::filesystem::remove(archive_path());
    }

private:
    std::optional<platform::TemporaryFolder> m_scratch;
    std::filesystem::path m_root;
};

}
