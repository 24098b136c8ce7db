#include "platform/file_replacement.hpp"

#include "platform/file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The answers of link(2) from a file system that makes no hard links there:
// none at all (EPERM, as FAT gives it, or unsupported), none to another
// mount, or no more for this file.
bool links_unavailable(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV || error == EMLINK;
}

}

Status keep_as_backup(Path const& file, Path const& backup)
{
    if (auto usable = check_system_path(file); !usable)
        return usable;
    if (auto usable = check_system_path(backup); !usable)
        return usable;
    if (::link(file.c_str(), backup.c_str()) == 0)
        return {};
    if (!links_unavailable(errno))
        return fail(ErrorChain::last_os_error());
    return rename_replacing(file, backup);
}

Status restore_backup(Path const& file, Path const& backup)
{
    if (auto usable = check_system_path(file); !usable)
        return usable;
    if (auto usable = check_system_path(backup); !usable)
        return usable;
    struct stat file_status {};
    struct stat backup_status {};
    if (::lstat(file.c_str(), &file_status) == 0 && ::lstat(backup.c_str(), &backup_status) == 0
        && file_status.st_dev == backup_status.st_dev && file_status.st_ino == backup_status.st_ino)
        return remove_file(backup);
    return rename_replacing(backup, file);
}

Status replace_keeping_backup(Path const& target, Path const& backup, Path const& replacement)
{
    if (auto kept = keep_as_backup(target, backup); !kept)
        return kept;
    return rename_replacing(replacement, target);
}

}
