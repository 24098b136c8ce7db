#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"

namespace platform {

// Replacing a file whose path must never stand empty, such as a program that
// has to stay startable whenever the replacement is cut short: the old file
// is kept under a backup name by a second link, and the new one is renamed
// over it in one step, so that the path holds a whole file, the old or the
// new one, at every instant.

// Gives the file at `file` the name `backup` as well, ahead of its
// replacement: a hard link, so that `file` still holds it. On a file system
// without hard links the file is renamed to `backup` instead, and `file`
// stands empty until a replacement is renamed onto it. `backup` must not
// exist yet.
Status keep_as_backup(Path const& file, Path const& backup);

// Undoes keep_as_backup when no replacement came: where `file` still holds
// the same file, the name `backup` is removed; otherwise `backup` is renamed
// onto `file`.
Status restore_backup(Path const& file, Path const& backup);

// keep_as_backup(target, backup), then `replacement` renamed over `target`.
// Gives the first failure. When the rename fails, `target` still holds the
// old file (unless the file system has no hard links).
Status replace_keeping_backup(Path const& target, Path const& backup, Path const& replacement);

}
