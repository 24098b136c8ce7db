#include "runtime/archive_entry_path.hpp"

#include "platform/text.hpp"

namespace runtime {

namespace {

bool is_separator(char character)
{
    return character == '/' || character == '\\';
}

bool is_ascii_letter(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

// A separator at the start is a root, or with a second one a share, device or
// extended-length prefix; a letter and a colon is a drive.
bool starts_with_prefix_or_root(std::string_view name)
{
    if (!name.empty() && is_separator(name.front()))
        return true;
    return name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':';
}

platform::ErrorChain unsafe_entry(std::string_view name)
{
    return platform::ErrorChain("Unsafe archive entry: " + platform::to_utf8_lossy(name));
}

}

platform::Result<platform::Path> safe_entry_path(std::string_view name)
{
    if (starts_with_prefix_or_root(name))
        return platform::fail(unsafe_entry(name));

    platform::Path relative;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        std::string_view const component = name.substr(start, end - start);
        start = end + 1;

        if (component.empty() || component == ".")
            continue;
        if (component == "..")
            return platform::fail(unsafe_entry(name));
        if (!platform::is_valid_utf8(component))
            return platform::fail("Invalid archive entry name");
        // Windows reads a colon as a stream name and drops a trailing space or
        // dot, so such a name would land somewhere other than it says.
        if (component.find_first_of(":\\") != std::string_view::npos || component.back() == ' '
            || component.back() == '.')
            return platform::fail(unsafe_entry(name));
        relative = platform::join_path(relative, component);
    }
    return relative;
}

}
