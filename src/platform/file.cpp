#include "platform/file.hpp"

#include "platform/path_parts.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

Status check_system_paths(Path const& first, Path const& second)
{
    if (auto usable = check_system_path(first); !usable)
        return usable;
    return check_system_path(second);
}

}

File::File(File&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

File::~File()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Result<File> File::create_new(Path const& path, mode_t mode)
{
    if (auto usable = check_system_path(path); !usable)
        return fail(std::move(usable.error()));
    int const descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor < 0)
        return fail(ErrorChain::last_os_error());
    return File(descriptor);
}

Result<File> File::open_for_reading(Path const& path)
{
    if (auto usable = check_system_path(path); !usable)
        return fail(std::move(usable.error()));
    // Opening a FIFO for reading waits for a writer, and reading a device may
    // never end: the open must not block, and only a regular file is read.
    File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.is_open())
        return fail(ErrorChain::last_os_error());
    struct stat status {};
    if (::fstat(file.descriptor(), &status) != 0)
        return fail(ErrorChain::last_os_error());
    if (!S_ISREG(status.st_mode))
        return fail("not a regular file");
    int const flags = ::fcntl(file.descriptor(), F_GETFL);
    if (flags < 0 || ::fcntl(file.descriptor(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(ErrorChain::last_os_error());
    return file;
}

Status File::write_all(std::span<std::byte const> bytes)
{
    while (!bytes.empty()) {
        ssize_t const written = ::write(m_descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(ErrorChain::last_os_error());
        }
        // A write that takes nothing would be retried for ever.
        if (written == 0)
            return fail("failed to write the whole buffer");
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return {};
}

Status File::write_all(std::string_view text)
{
    return write_all(std::as_bytes(std::span(text.data(), text.size())));
}

Result<size_t> File::read_some(std::span<std::byte> buffer)
{
    for (;;) {
        ssize_t const count = ::read(m_descriptor, buffer.data(), buffer.size());
        if (count >= 0)
            return static_cast<size_t>(count);
        if (errno != EINTR)
            return fail(ErrorChain::last_os_error());
    }
}

Result<size_t> File::read_up_to(std::span<std::byte> buffer)
{
    size_t total = 0;
    while (total < buffer.size()) {
        auto count = read_some(buffer.subspan(total));
        if (!count)
            return fail(std::move(count.error()));
        if (*count == 0)
            break;
        total += *count;
    }
    return total;
}

namespace {

// Answers of a flush that only say the file system keeps nothing back to
// flush: folders on several FUSE and network file systems. A file system
// that went read-only behind the launcher's back (ext4 after an error) also
// answers EROFS, and what was just written there will never reach the disk:
// only one mounted read-only, which holds nothing written since, counts as
// flushed. Real write errors (EIO, ENOSPC, EDQUOT) never do.
bool nothing_to_flush(int error, int descriptor)
{
    if (error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP)
        return true;
    struct statvfs file_system {};
    return error == EROFS && ::fstatvfs(descriptor, &file_system) == 0 && (file_system.f_flag & ST_RDONLY) != 0;
}

Status flush_result(int result, int descriptor)
{
    if (result == 0)
        return {};
    int const error = errno;
    if (nothing_to_flush(error, descriptor))
        return {};
    return fail(ErrorChain::from_os_error(error));
}

}

Status File::sync()
{
    return flush_result(::fsync(m_descriptor), m_descriptor);
}

Result<mode_t> File::permissions() const
{
    struct stat status {};
    if (::fstat(m_descriptor, &status) != 0)
        return fail(ErrorChain::last_os_error());
    return status.st_mode & 07777;
}

Status File::set_permissions(mode_t bits)
{
    if (::fchmod(m_descriptor, bits) != 0)
        return fail(ErrorChain::last_os_error());
    return {};
}

Status File::rewind()
{
    if (::lseek(m_descriptor, 0, SEEK_SET) < 0)
        return fail(ErrorChain::last_os_error());
    return {};
}

Status File::close()
{
    int const descriptor = std::exchange(m_descriptor, -1);
    if (descriptor >= 0 && ::close(descriptor) != 0 && errno != EINTR)
        return fail(ErrorChain::last_os_error());
    return {};
}

int File::release()
{
    return std::exchange(m_descriptor, -1);
}

Status rename_replacing(Path const& from, Path const& to)
{
    if (auto usable = check_system_paths(from, to); !usable)
        return usable;
    if (::rename(from.c_str(), to.c_str()) != 0)
        return fail(ErrorChain::last_os_error());
    return {};
}

Status rename_no_replace(Path const& from, Path const& to)
{
    if (auto usable = check_system_paths(from, to); !usable)
        return usable;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // NFS and several FUSE file systems do not know the flag.
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
        return rename_without_replace_flag(from, to);
    return fail(ErrorChain::last_os_error());
}

Status rename_without_replace_flag(Path const& from, Path const& to)
{
    if (auto usable = check_system_paths(from, to); !usable)
        return usable;
    // The answer of the flag for a target that exists. Something put there
    // after this look is safe as well: a plain rename never replaces a folder
    // that holds anything, and a folder is only moved onto a folder.
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0)
        return fail(ErrorChain::from_os_error(EEXIST));
    if (errno != ENOENT)
        return fail(ErrorChain::last_os_error());
    if (::rename(from.c_str(), to.c_str()) != 0)
        return fail(ErrorChain::last_os_error());
    return {};
}

Status create_directories(Path const& path)
{
    if (auto usable = check_system_path(path); !usable)
        return usable;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        return fail(ErrorChain::from_os_error(error.value()));
    return {};
}

Status create_directory(Path const& path)
{
    if (auto usable = check_system_path(path); !usable)
        return usable;
    if (::mkdir(path.c_str(), 0777) != 0)
        return fail(ErrorChain::last_os_error());
    return {};
}

Status copy_file(Path const& from, Path const& to)
{
    if (auto usable = check_system_paths(from, to); !usable)
        return usable;
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return fail(ErrorChain::from_os_error(error.value()));
    return {};
}

Status remove_file(Path const& path)
{
    if (auto usable = check_system_path(path); !usable)
        return usable;
    if (::unlink(path.c_str()) != 0)
        return fail(ErrorChain::last_os_error());
    return {};
}

namespace {

Result<File> open_to_sync(Path const& path, int flags)
{
    if (auto usable = check_system_path(path); !usable)
        return fail(std::move(usable.error()));
    File file(::open(path.c_str(), flags | O_CLOEXEC));
    if (!file.is_open())
        return fail(ErrorChain::last_os_error());
    return file;
}

Status sync_opened(Path const& path, int flags)
{
    auto file = open_to_sync(path, flags);
    if (!file)
        return fail(std::move(file.error()));
    if (auto synced = file->sync(); !synced)
        return synced;
    return file->close();
}

}

Status sync_file(Path const& path)
{
    return sync_opened(path, O_RDONLY);
}

Status sync_folder(Path const& path)
{
    return sync_opened(path, O_RDONLY | O_DIRECTORY);
}

Status sync_file_system(Path const& path)
{
    auto file = open_to_sync(path, O_RDONLY);
    if (!file)
        return fail(std::move(file.error()));
    return flush_result(::syncfs(file->descriptor()), file->descriptor());
}

namespace {

// One folder on the way down a tree being removed: where it is and which
// of its subfolders are still to be removed.
struct FolderToEmpty {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> subfolders;
};

// Removes every entry of the open folder but its subfolders, which it gives
// back by name. The first error goes to `first_error`; the rest goes on.
std::vector<std::string> remove_files_of(int folder, std::optional<ErrorChain>& first_error)
{
    std::vector<std::string> subfolders;
    int const listing_descriptor = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing_descriptor < 0) {
        first_error.emplace(ErrorChain::last_os_error());
        return subfolders;
    }
    DIR* listing = ::fdopendir(listing_descriptor);
    if (!listing) {
        ::close(listing_descriptor);
        first_error.emplace(ErrorChain::last_os_error());
        return subfolders;
    }
    for (;;) {
        errno = 0;
        dirent const* entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0 && !first_error)
                first_error.emplace(ErrorChain::last_os_error());
            break;
        }
        std::string_view const name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            is_folder = ::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        }
        if (is_folder)
            subfolders.emplace_back(name);
        else if (::unlinkat(folder, entry->d_name, 0) != 0 && errno != ENOENT && !first_error)
            first_error.emplace(ErrorChain::last_os_error());
    }
    ::closedir(listing);
    return subfolders;
}

Result<FolderToEmpty> folder_to_empty(int folder, std::string name, std::optional<ErrorChain>& first_error)
{
    struct stat status {};
    if (::fstat(folder, &status) != 0)
        return fail(ErrorChain::last_os_error());
    return FolderToEmpty { std::move(name), status.st_dev, status.st_ino, remove_files_of(folder, first_error) };
}

}

Status remove_all(Path const& given_path)
{
    if (auto usable = check_system_path(given_path); !usable)
        return usable;
    // A link is removed, never followed, however the path ends; a path that
    // names no entry of its own ("..", a root) is refused.
    auto const entry = entry_path(given_path);
    if (!entry)
        return fail(ErrorChain::from_os_error(EINVAL));
    Path const& path = *entry;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT ? Status {} : fail(ErrorChain::last_os_error());
    if (!S_ISDIR(status.st_mode))
        return remove_file(path);

    // The tree is walked holding one folder open at a time, so that its depth
    // is not bounded by the limit on open files: the way down keeps only
    // names and identities, and the way up opens ".." and checks that it is
    // the folder that was left.
    File current(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!current.is_open())
        return fail(ErrorChain::last_os_error());
    std::optional<ErrorChain> first_error;
    std::vector<FolderToEmpty> way_down;
    auto top = folder_to_empty(current.descriptor(), "", first_error);
    if (!top)
        return fail(std::move(top.error()));
    way_down.push_back(std::move(*top));

    while (!way_down.empty()) {
        FolderToEmpty& folder = way_down.back();
        if (!folder.subfolders.empty()) {
            std::string const name = std::move(folder.subfolders.back());
            folder.subfolders.pop_back();
            File child(::openat(current.descriptor(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.is_open()) {
                if (errno != ENOENT && !first_error)
                    first_error.emplace(ErrorChain::last_os_error());
                continue;
            }
            auto below = folder_to_empty(child.descriptor(), name, first_error);
            if (!below) {
                if (!first_error)
                    first_error.emplace(std::move(below.error()));
                continue;
            }
            current = std::move(child);
            way_down.push_back(std::move(*below));
            continue;
        }

        std::string const name = std::move(folder.name);
        way_down.pop_back();
        if (way_down.empty())
            break;
        File parent(::openat(current.descriptor(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat parent_status {};
        if (!parent.is_open() || ::fstat(parent.descriptor(), &parent_status) != 0)
            return fail(first_error.value_or(ErrorChain::last_os_error()));
        // Someone moved the tree while it was being removed: stop rather
        // than remove what now lies elsewhere.
        if (parent_status.st_dev != way_down.back().device || parent_status.st_ino != way_down.back().inode)
            return fail(first_error.value_or(ErrorChain::from_os_error(ESTALE)));
        current = std::move(parent);
        if (::unlinkat(current.descriptor(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && !first_error)
            first_error.emplace(ErrorChain::last_os_error());
    }
    current.close();
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT && !first_error)
        first_error.emplace(ErrorChain::last_os_error());
    if (first_error)
        return fail(std::move(*first_error));
    return {};
}

}
