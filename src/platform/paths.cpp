/*
 * Wraps POSIX calls on std::filesystem paths, each handing a caller's path to the system as a C
 * string only after check_system_path has refused one with a NUL byte; join_path, same_path and
 * quoted_path only handle text. follow_links walks a chain of links with readlink one hop at a
 * time, path_exists_no_follow trims the path with entry_path before lstat, and known_folders
 * builds the data folders from HOME and XDG_DATA_HOME.
 */
#include "platform/paths.hpp"

#include "platform/environment.hpp"
#include "platform/path_parts.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

Path join_path(Path const& left, std::string_view right)
{
    std::string joined = left.native();
    // "a" and "b" give "a/b", "a/" and "b" also give "a/b", and an empty left gives "b" with no
    // leading separator.
    if (!joined.empty() && joined.back() != '/')
        joined += '/';
    joined += right;
    return Path(std::move(joined));
}

Status check_system_path(Path const& path)
{
    if (path.native().find('\0') != std::string::npos)
        return fail("the path contains a NUL byte");
    return {};
}

Result<Path> canonical_path(Path const& path)
{
    if (auto usable = check_system_path(path); !usable)
        return fail(std::move(usable.error()));
    // realpath with a null buffer returns memory from malloc, released here with free.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return fail(ErrorChain::last_os_error());
    return Path(resolved.get());
}

Result<Path> follow_links(Path const& path)
{
    if (auto usable = check_system_path(path); !usable)
        return fail(std::move(usable.error()));
    Path current = path;
    std::string target(PATH_MAX, '\0');
    // Hops 0 to LINK_HOPS_LIMIT allow one more read than the limit: with 40, a chain of 40 links
    // ends when the 41st read finds no link, and a 41st link gives ELOOP.
    for (int hops = 0; hops <= LINK_HOPS_LIMIT; ++hops) {
        ssize_t const length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) {
            // Not a link, or nothing there: the chain ends here.
            if (errno == EINVAL || errno == ENOENT)
                return current;
            return fail(ErrorChain::last_os_error());
        }
        // readlink writes no terminating NUL and silently truncates, so a length that fills the
        // buffer cannot be told apart from a cut-off target.
        if (static_cast<size_t>(length) >= target.size())
            return fail(ErrorChain::from_os_error(ENAMETOOLONG));
        Path const next(target.substr(0, static_cast<size_t>(length)));
        // A link "/x/l" to "../y" becomes "/x/../y", kept unnormalised for the next readlink.
        current = next.is_absolute() ? next : join_path(current.parent_path(), next.native());
    }
    return fail(ErrorChain::from_os_error(ELOOP));
}

bool same_path(Path const& left, Path const& right)
{
    auto left_part = left.begin();
    auto right_part = right.begin();
    for (; left_part != left.end() && right_part != right.end(); ++left_part, ++right_part) {
        if (left_part->native() != right_part->native())
            return false;
    }
    return left_part == left.end() && right_part == right.end();
}

bool is_regular_file(Path const& path)
{
    struct stat status {};
    return check_system_path(path) && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool is_directory(Path const& path)
{
    struct stat status {};
    return check_system_path(path) && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool path_exists_no_follow(Path const& path)
{
    struct stat status {};
    // For "dir/link/" lstat is given "dir/link", so the link itself is looked at rather than its
    // target.
    return check_system_path(path) && ::lstat(entry_path(path).value_or(path).c_str(), &status) == 0;
}

Result<Path> current_executable_path()
{
    std::string buffer(PATH_MAX, '\0');
    ssize_t const length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
        return fail(ErrorChain::last_os_error());
    if (static_cast<size_t>(length) >= buffer.size())
        return fail(ErrorChain::from_os_error(ENAMETOOLONG));
    buffer.resize(static_cast<size_t>(length));
    return Path(std::move(buffer));
}

Result<KnownFolders> known_folders()
{
    auto const home = environment_variable("HOME");
    if (!home || home->empty() || home->front() != '/')
        return fail("the home folder is not set");
    // The base-directory rules make a relative XDG_DATA_HOME invalid: it is
    // ignored like an unset or empty one.
    Path data_home = join_path(*home, ".local/share");
    if (auto const xdg = environment_variable("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        data_home = *xdg;
    // With HOME "/home/u" and no usable XDG_DATA_HOME, both data folders are
    // "/home/u/.local/share".
    return KnownFolders { data_home, Path(*home), data_home };
}

std::string quoted_path(Path const& path)
{
    std::string text = "\"";
    for (char character : path.native()) {
        if (character == '\\' || character == '"')
            text += '\\';
        text += character;
    }
    text += '"';
    return text;
}

}
