/*
 * Sets or clears a file's immutable flag through the inode flag ioctls, and checks whether a
 * folder allows the flag by setting and clearing it on a probe file.
 */
#include "support/file_flags.hpp"

#include "support/test_environment.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace test_support {

bool set_immutable(platform::Path const& path, bool immutable)
{
    int const file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // The flags are read first, so only the immutable bit changes and every other flag stays
        // as it was.
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(file);
    return done;
}

bool can_make_immutable(platform::Path const& folder)
{
    platform::Path const probe = folder / ".immutable-probe";
    write_file(probe, "");
    bool const possible = set_immutable(probe, true);
    // The flag is cleared again before the probe is removed, because an immutable file cannot be
    // removed.
    set_immutable(probe, false);
    std::filesystem::remove(probe);
    return possible;
}

}
