/*
 * Reads paths as text only, with no file-system access. split cuts the text at each '/', keeping
 * each non-empty component other than "." in order and noting a leading '/' or, on a relative
 * path, a leading "."; parent_folder and final_name rebuild their answers from that list, while
 * entry_path trims the raw text from its end. ".." stays an ordinary name and is never resolved.
 */
#include "platform/path_parts.hpp"

#include <vector>

namespace platform {

namespace {

struct Components {
    bool absolute = false;
    bool leading_current = false;
    std::vector<std::string_view> names;
};

// For "./a//b/." this gives leading_current and names {a, b}: the empty part between the
// separators is skipped, and the final "." is dropped because a non-empty part came before it.
Components split(std::string_view text)
{
    Components components;
    components.absolute = text.starts_with('/');
    bool first = true;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view const part = text.substr(start, end - start);
        if (part == ".") {
            if (first && !components.absolute)
                components.leading_current = true;
        } else if (!part.empty()) {
            components.names.push_back(part);
        }
        if (!part.empty())
            first = false;
        start = end + 1;
    }
    return components;
}

}

std::optional<Path> parent_folder(Path const& path)
{
    Components const components = split(path.native());
    if (components.names.empty())
        return components.leading_current ? std::optional<Path>(Path()) : std::nullopt;
    // "/a/b" gives "/a", "./a" gives "." and "a" gives the empty path.
    std::string parent = components.absolute ? "/" : (components.leading_current ? "." : "");
    for (size_t index = 0; index + 1 < components.names.size(); ++index) {
        if (!parent.empty() && parent.back() != '/')
            parent += '/';
        parent += components.names[index];
    }
    return Path(std::move(parent));
}

std::optional<std::string> final_name(Path const& path)
{
    Components const components = split(path.native());
    if (components.names.empty() || components.names.back() == "..")
        return std::nullopt;
    return std::string(components.names.back());
}

std::optional<Path> entry_path(Path const& path)
{
    std::string_view text = path.native();
    for (;;) {
        if (text.ends_with('/'))
            text.remove_suffix(1);
        else if (text.ends_with("/."))
            text.remove_suffix(2);
        else
            break;
    }
    // Without a '/', npos plus one wraps to zero, so the whole text is the last component.
    std::string_view const last = text.substr(text.rfind('/') + 1);
    if (last.empty() || last == "." || last == "..")
        return std::nullopt;
    return Path(std::string(text));
}

std::optional<std::string> name_extension(std::string_view name)
{
    if (name == "..")
        return std::nullopt;
    size_t const dot = name.rfind('.');
    // ".bashrc" gives nothing, "a.tar.gz" gives "gz" and "a." gives "".
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return std::string(name.substr(dot + 1));
}

}
