// Archives come from the network. Unpacking any input, as a ZIP and as TAR
// over gzip, into a fresh folder must never crash, write outside that folder
// or leave a link or any other special file behind.

#include "fuzz_support.hpp"
#include "platform/file.hpp"
#include "platform/temporary.hpp"
#include "runtime/extract_archive.hpp"

#include <filesystem>

using fuzz_support::require;

namespace {

bool lies_within(std::filesystem::path const& path, std::filesystem::path const& folder)
{
    auto const relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// Below `scan_root` there may only be the folders leading to `unpack_folder`,
// the archive file and what lies in the unpack folder.
void check_tree(std::filesystem::path const& scan_root, std::filesystem::path const& unpack_folder,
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

void unpack(std::filesystem::path const& scan_root, std::filesystem::path const& root, uint8_t const* data,
    size_t size, runtime::ArchiveKind kind)
{
    auto const archive_path = root / "archive";
    auto const unpack_folder = root / "unpack" / "runtime";
    std::filesystem::create_directories(unpack_folder);
    {
        auto file = platform::File::create_new(archive_path);
        require(file.has_value(), "the archive file can be made");
        require(file->write_all(std::span(reinterpret_cast<std::byte const*>(data), size)).has_value(),
            "the archive file can be written");
        require(file->rewind().has_value(), "the archive file can be rewound");
        (void)runtime::extract_archive(std::move(*file), unpack_folder, kind);
    }
    check_tree(scan_root, unpack_folder, archive_path);
    std::filesystem::remove_all(root / "unpack");
    std::filesystem::remove(archive_path);
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    auto scratch = platform::TemporaryFolder::create_in(std::filesystem::temp_directory_path(), ".zarvo2-fuzz-");
    require(scratch.has_value(), "a scratch folder can be made");
    // Nested, so that a name escaping by one or two levels still lands inside
    // the scratch folder, where it is seen.
    auto const root = scratch->path() / "a" / "b";
    std::filesystem::create_directories(root);
    unpack(scratch->path(), root, data, size, runtime::ArchiveKind::zip);
    unpack(scratch->path(), root, data, size, runtime::ArchiveKind::tar_gzip);
    return 0;
}
