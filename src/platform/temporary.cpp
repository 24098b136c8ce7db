#include "platform/temporary.hpp"

#include "platform/directory.hpp"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

constexpr std::string_view NAME_CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

ErrorChain too_many_temporary_files()
{
    return ErrorChain("too many temporary files exist");
}

bool is_temporary_name(std::string_view name, std::string_view prefix)
{
    return name.size() == prefix.size() + TEMPORARY_RANDOM_LENGTH && name.starts_with(prefix)
        && name.find_first_not_of(NAME_CHARACTERS, prefix.size()) == std::string_view::npos;
}

// Whether `path` still names the folder open as `descriptor`, and that
// folder has not been removed.
bool names_open_folder(Path const& path, int descriptor)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(descriptor, &opened) == 0 && opened.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}

std::string random_temporary_name(std::string_view prefix)
{
    std::random_device source;
    std::uniform_int_distribution<size_t> pick(0, NAME_CHARACTERS.size() - 1);
    std::string name(prefix);
    for (size_t index = 0; index < TEMPORARY_RANDOM_LENGTH; ++index)
        name += NAME_CHARACTERS[pick(source)];
    return name;
}

ErrorChain temporary_path_error(ErrorChain const& error, Path const& path)
{
    return ErrorChain(error.chain_text() + " at path " + quoted_path(path), error.os_error_code());
}

Result<File> create_nameless_file(Path const& folder)
{
    for (size_t attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        Path path = join_path(folder, random_temporary_name(".tmp"));
        auto file = File::create_new(path);
        if (!file) {
            if (file.error().os_error_code() == EEXIST)
                continue;
            return fail(std::move(file.error()));
        }
        if (::unlink(path.c_str()) != 0)
            return fail(ErrorChain::last_os_error());
        return file;
    }
    return fail(too_many_temporary_files());
}

Result<TemporaryFile> TemporaryFile::create_in(Path const& folder, std::string_view prefix, mode_t mode)
{
    for (size_t attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        Path path = join_path(folder, random_temporary_name(prefix));
        auto file = File::create_new(path, mode);
        if (file)
            return TemporaryFile(std::move(path), std::move(*file));
        if (file.error().os_error_code() != EEXIST)
            return fail(temporary_path_error(file.error(), path));
    }
    return fail(too_many_temporary_files());
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_file(std::move(other.m_file))
    , m_owned(std::exchange(other.m_owned, false))
{
}

TemporaryFile::~TemporaryFile()
{
    m_file.close();
    if (m_owned)
        ::unlink(m_path.c_str());
}

Status TemporaryFile::write_all(std::string_view text)
{
    if (auto written = m_file.write_all(text); !written)
        return fail(temporary_path_error(written.error(), m_path));
    return {};
}

Status TemporaryFile::persist(Path const& target)
{
    // A network file system may report a full disk only when the file is
    // closed: a rename before that could put an empty file in the target's
    // place.
    if (auto synced = m_file.sync(); !synced)
        return synced;
    if (auto closed = m_file.close(); !closed)
        return closed;
    if (auto renamed = rename_replacing(m_path, target); !renamed) {
        ErrorChain cause = renamed.error();
        return fail(std::move(cause).add_context("failed to persist temporary file: " + renamed.error().chain_text()));
    }
    m_owned = false;
    // The target holds the new file from here on, whatever the flush says;
    // the flush only makes the rename itself last through a power cut.
    Path const folder = target.parent_path();
    (void)sync_folder(folder.empty() ? Path(".") : folder);
    return {};
}

Result<TemporaryFolder> TemporaryFolder::create_in(Path const& parent, std::string_view prefix)
{
    if (auto usable = check_system_path(parent); !usable)
        return fail(std::move(usable.error()));
    for (size_t attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        Path path = join_path(parent, random_temporary_name(prefix));
        if (::mkdir(path.c_str(), 0777) != 0) {
            if (errno != EEXIST)
                return fail(temporary_path_error(ErrorChain::last_os_error(), path));
            continue;
        }
        // Until it is locked, another launcher may take the new folder for
        // an abandoned one and remove it. When that happened, or is under way
        // (its lock is held), the folder is given up for another name.
        File lock(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!lock.is_open()) {
            if (errno == ENOENT)
                continue;
            auto error = temporary_path_error(ErrorChain::last_os_error(), path);
            ::rmdir(path.c_str());
            return fail(std::move(error));
        }
        if (::flock(lock.descriptor(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            continue;
        if (!names_open_folder(path, lock.descriptor()))
            continue;
        return TemporaryFolder(std::move(path), std::move(lock));
    }
    // Unlike a file, a folder that cannot be named says where it was tried.
    return fail(temporary_path_error(too_many_temporary_files(), parent));
}

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_lock(std::move(other.m_lock))
    , m_owned(std::exchange(other.m_owned, false))
{
}

TemporaryFolder::~TemporaryFolder()
{
    // The lock is given up only once the folder is gone.
    if (m_owned)
        (void)platform::remove_all(m_path);
}

Path TemporaryFolder::release()
{
    m_owned = false;
    m_lock.close();
    return m_path;
}

Status TemporaryFolder::remove()
{
    if (!m_owned)
        return {};
    m_owned = false;
    auto removed = platform::remove_all(m_path);
    m_lock.close();
    return removed;
}

void remove_abandoned_temporary_folders(Path const& parent, std::string_view prefix)
{
    auto entries = list_directory(parent);
    if (!entries)
        return;
    for (auto const& entry : *entries) {
        if (!entry || entry->type != EntryType::directory || !is_temporary_name(entry->name, prefix))
            continue;
        File lock(::open(entry->path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!lock.is_open())
            continue;
        // Held by a running process, or a file system that cannot tell.
        if (::flock(lock.descriptor(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (names_open_folder(entry->path, lock.descriptor()))
            (void)platform::remove_all(entry->path);
    }
}

}
