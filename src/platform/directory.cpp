/*
 * Lists a folder's entries other than "." and "..", each with its name, type and joined path. The
 * type comes from the directory entry, and fstatat is asked only when readdir reports it unknown.
 * Symbolic links are reported as links and never followed. A failure for a single entry is kept as
 * an error result in the list, so the other entries are still listed.
 */
#include "platform/directory.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace platform {

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

EntryType type_from_mode(mode_t mode)
{
    if (S_ISDIR(mode))
        return EntryType::directory;
    if (S_ISREG(mode))
        return EntryType::regular_file;
    if (S_ISLNK(mode))
        return EntryType::symbolic_link;
    return EntryType::other;
}

}

Result<std::vector<Result<DirectoryEntry>>> list_directory(Path const& folder)
{
    if (auto usable = check_system_path(folder); !usable)
        return fail(std::move(usable.error()));
    // The closer runs closedir on every return path.
    std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(folder.c_str()));
    if (!directory)
        return fail(ErrorChain::last_os_error());

    std::vector<Result<DirectoryEntry>> entries;
    for (;;) {
        // readdir gives null both at the end and on error, so errno is cleared first and is the
        // only way to tell them apart.
        errno = 0;
        dirent const* entry = ::readdir(directory.get());
        if (!entry) {
            // readdir does not resume after an error, so the listing ends here.
            if (errno != 0)
                entries.emplace_back(fail(ErrorChain::last_os_error()));
            break;
        }
        std::string_view const name = entry->d_name;
        if (name == "." || name == "..")
            continue;

        Path path = join_path(folder, name);
        EntryType type = EntryType::other;
        switch (entry->d_type) {
        case DT_DIR:
            type = EntryType::directory;
            break;
        case DT_REG:
            type = EntryType::regular_file;
            break;
        case DT_LNK:
            type = EntryType::symbolic_link;
            break;
        case DT_UNKNOWN: {
            struct stat status {};
            if (::fstatat(::dirfd(directory.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                entries.emplace_back(fail(ErrorChain::last_os_error()));
                // The error is recorded in place of this entry, and the listing moves on to the
                // next one.
                continue;
            }
            type = type_from_mode(status.st_mode);
            break;
        }
        // Any other d_type value, such as a FIFO, socket or device, stays other.
        default:
            break;
        }
        entries.emplace_back(DirectoryEntry { std::string(name), type, std::move(path) });
    }
    return entries;
}

}
