#pragma once

#include "platform/error_chain.hpp"
#include "platform/file.hpp"
#include "platform/paths.hpp"

#include <string>
#include <string_view>

namespace platform {

// Temporary names are a prefix and six characters drawn from the 62 ASCII
// letters and digits. A taken name is drawn again; after this many taken
// names creation gives up.
inline constexpr size_t TEMPORARY_NAME_ATTEMPTS = 65'536;
inline constexpr size_t TEMPORARY_RANDOM_LENGTH = 6;

std::string random_temporary_name(std::string_view prefix);

// Wraps a failure of creating or writing a temporary item the way its
// messages read: the error, " at path " and the quoted path.
ErrorChain temporary_path_error(ErrorChain const& error, Path const& path);

// A file with no name, for data nobody else may open: created new under a
// temporary name directly in `folder` (opened for reading and writing), then
// unlinked at once, so that the system deletes it when it is closed. Errors
// are the system's own, without a path.
Result<File> create_nameless_file(Path const& folder);

// A file created new directly in a folder, removed when dropped unless it was
// persisted onto a target.
class TemporaryFile {
public:
    // The file is created with `mode` (filtered by the umask) in the same
    // call, so that a file meant to be private is never readable by others.
    static Result<TemporaryFile> create_in(Path const& folder, std::string_view prefix = ".tmp", mode_t mode = 0666);

    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;
    ~TemporaryFile();

    [[nodiscard]] Path const& path() const { return m_path; }
    File& file() { return m_file; }

    // Writes through the file; a failure reads "… at path "…"".
    Status write_all(std::string_view text);

    // Replaces `target` with the file in one step, durably: the file is
    // flushed and closed, each checked, before it is renamed onto the
    // target, and the folder is flushed after. Whatever fails before the
    // rename leaves the target as it was; the file stays owned and is removed
    // when dropped.
    Status persist(Path const& target);

private:
    TemporaryFile(Path path, File file)
        : m_path(std::move(path))
        , m_file(std::move(file))
    {
    }

    Path m_path;
    File m_file;
    bool m_owned = true;
};

// A folder created new directly in a folder, removed with its contents when
// dropped unless its path was taken over with release(). While it is owned
// it is held locked (flock on the folder), which tells other processes that
// it is in use; see remove_abandoned_temporary_folders.
class TemporaryFolder {
public:
    static Result<TemporaryFolder> create_in(Path const& parent, std::string_view prefix = ".tmp");

    TemporaryFolder(TemporaryFolder&& other) noexcept;
    TemporaryFolder& operator=(TemporaryFolder&&) = delete;
    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;
    ~TemporaryFolder();

    [[nodiscard]] Path const& path() const { return m_path; }
    // The folder stays on disk; the caller owns it from now on.
    Path release();
    // Removes the folder now and reports how that went.
    Status remove();

private:
    TemporaryFolder(Path path, File lock)
        : m_path(std::move(path))
        , m_lock(std::move(lock))
    {
    }

    Path m_path;
    // The open folder whose lock marks it as in use; on a file system
    // without locks it is open but not locked.
    File m_lock;
    bool m_owned = true;
};

// Removes the folders directly in `parent` whose names are `prefix` and six
// letters and digits, as TemporaryFolder names them, that no process holds
// locked: what processes that were killed or lost their power in the middle
// of their work left behind. Files and links of such names are left alone,
// and so is every folder whose lock cannot be tested. Errors are ignored.
void remove_abandoned_temporary_folders(Path const& parent, std::string_view prefix = ".tmp");

}
