#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"

#include <cstddef>
#include <span>
#include <string_view>
#include <sys/types.h>

namespace platform {

// An open file descriptor, closed when dropped.
class File {
public:
    File() = default;
    explicit File(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(File const&) = delete;
    File& operator=(File const&) = delete;
    ~File();

    // Fails when anything already exists at the path; never follows a link
    // there. `mode` is filtered by the process's umask.
    static Result<File> create_new(Path const& path, mode_t mode = 0666);
    // Opens a regular file, links followed. Anything else (a folder, a FIFO,
    // a device) is refused, and the open never waits.
    static Result<File> open_for_reading(Path const& path);

    // Writes every byte, retrying short writes and interruptions.
    Status write_all(std::span<std::byte const> bytes);
    Status write_all(std::string_view text);
    // One read; 0 bytes means the end of the file.
    Result<size_t> read_some(std::span<std::byte> buffer);
    // Reads until `buffer` is full or the file ends; gives the count read.
    Result<size_t> read_up_to(std::span<std::byte> buffer);
    // Flushes the file's data and metadata to the storage device. A file
    // system that cannot flush (it answers EINVAL or ENOTSUP) counts as
    // flushed, and so does one mounted read-only; EROFS from a file system
    // that was writable is a failed flush. The same holds for the sync
    // functions below.
    Status sync();
    Status rewind();
    // The file's permission bits (with the set-id and sticky bits).
    Result<mode_t> permissions() const;
    // Sets the permission bits exactly, the process's umask aside.
    Status set_permissions(mode_t bits);
    Status close();
    // Gives up the descriptor without closing it, for a library that takes
    // the file over and closes it itself.
    [[nodiscard]] int release();

    [[nodiscard]] bool is_open() const { return m_descriptor >= 0; }
    [[nodiscard]] int descriptor() const { return m_descriptor; }

private:
    int m_descriptor = -1;
};

// Renames `from` onto `to`, replacing a file there in one step.
Status rename_replacing(Path const& from, Path const& to);
// Renames `from` onto `to`, failing when `to` already exists.
Status rename_no_replace(Path const& from, Path const& to);
// What rename_no_replace does on a file system that has no no-replace
// rename: it fails when `to` exists, and whatever appears there in the
// meantime is only replaced where a plain rename would, which never replaces
// a folder that holds anything.
Status rename_without_replace_flag(Path const& from, Path const& to);
// Creates the folder and every missing parent; an existing folder is fine.
Status create_directories(Path const& path);
// Creates one folder; fails when anything exists at the path.
Status create_directory(Path const& path);
// Copies a regular file's contents and mode onto a new or existing file.
Status copy_file(Path const& from, Path const& to);
Status remove_file(Path const& path);
// Flushes a file's data to the storage device.
Status sync_file(Path const& path);
// Flushes a folder's entries (names added, removed or renamed in it) to the
// storage device.
Status sync_folder(Path const& path);
// Flushes everything written to the file system that holds `path`: for a
// whole tree of new files, one call in place of one a file.
Status sync_file_system(Path const& path);

// Removes a file, or a folder with everything below it, without following
// links, also where the path ends in "/" or "/." (a link there is removed
// itself); a path that names no entry of its own ("..", a root) is refused.
// A path where nothing is counts as removed. The depth of the tree is
// not limited by how many files the process may hold open. What can be
// removed is removed; the first error is given back.
Status remove_all(Path const& path);

}
