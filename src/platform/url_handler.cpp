#include "platform/url_handler.hpp"

#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/process.hpp"
#include "platform/temporary.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view DEFAULTS_GROUP_NAME = "Default Applications";
// The characters for which the desktop-entry rules want an Exec argument
// quoted.
constexpr std::string_view RESERVED_CHARACTERS = " \t\n\"'\\><~|&;$*?#()`";

// `value` escaped as the value of a key in a desktop entry or another file
// of the same key-file form.
std::string key_file_value(std::string_view value)
{
    std::string escaped;
    for (char const character : value) {
        switch (character) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

std::string desktop_entry_text(UrlHandler const& handler)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name="
        + key_file_value(handler.name) + "\n"
        + "Exec=" + desktop_exec_argument(handler.program.native()) + " %u\n"
        + "MimeType=x-scheme-handler/" + handler.scheme + ";\n"
        + "NoDisplay=true\n"
          "Terminal=false\n";
}

// A file as it was read: its contents and permission bits, or no file.
struct ExistingFile {
    std::string contents;
    std::optional<mode_t> permissions;
};

// Writes `contents` to `target` through a temporary file beside it, so that
// the target holds either its old or its new contents whole. The new file
// gets `permissions` when given, else the default mode of a new file; it is
// created with them, so a private list is never readable by others.
Status replace_file(Path const& target, std::string_view contents, std::optional<mode_t> permissions = std::nullopt)
{
    auto file = TemporaryFile::create_in(target.parent_path(), ".tmp", permissions.value_or(0666) & 0777);
    if (!file)
        return fail(std::move(file.error()));
    // The umask may have taken bits away that the old file had: give them
    // back, which never makes the file wider than it ends up.
    if (permissions) {
        if (auto set = file->file().set_permissions(*permissions); !set)
            return set;
    }
    if (auto written = file->write_all(contents); !written)
        return written;
    return file->persist(target);
}

Result<ExistingFile> read_if_present(Path const& path)
{
    auto file = File::open_for_reading(path);
    if (!file) {
        if (file.error().os_error_code() == ENOENT)
            return ExistingFile {};
        return fail(std::move(file.error()));
    }
    auto const permissions = file->permissions();
    if (!permissions)
        return fail(permissions.error());
    ExistingFile existing { {}, *permissions };
    std::array<std::byte, 16 * 1024> buffer {};
    for (;;) {
        auto read = file->read_some(buffer);
        if (!read)
            return fail(std::move(read.error()));
        if (*read == 0)
            return existing;
        existing.contents.append(reinterpret_cast<char const*>(buffer.data()), *read);
    }
}

// The user's configuration folder by the XDG base-directory rules: an
// absolute $XDG_CONFIG_HOME, else $HOME/.config.
Result<Path> user_config_folder()
{
    if (auto const xdg = environment_variable("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        return Path(*xdg);
    auto const folders = known_folders();
    if (!folders)
        return fail(folders.error());
    return join_path(folders->profile, ".config");
}

// xdg-mime from the first folder of $PATH that holds it as a program.
std::optional<Path> find_xdg_mime()
{
    auto const search_path = environment_variable("PATH");
    if (!search_path)
        return std::nullopt;
    std::string_view folders = *search_path;
    while (!folders.empty()) {
        std::size_t const end = std::min(folders.find(':'), folders.size());
        std::string_view const folder = folders.substr(0, end);
        folders.remove_prefix(end == folders.size() ? end : end + 1);
        if (folder.empty() || folder.front() != '/')
            continue;
        Path const candidate = join_path(Path(std::string(folder)), "xdg-mime");
        if (platform::is_regular_file(candidate) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

bool xdg_mime_made_default(std::string const& desktop_entry, std::string const& mime_type)
{
    auto const xdg_mime = find_xdg_mime();
    if (!xdg_mime)
        return false;
    auto process = Process::start(*xdg_mime, { "default", desktop_entry, mime_type });
    if (!process)
        return false;
    auto const ended = process->wait();
    return ended && ended->code == 0;
}

Status write_default_application(std::string const& desktop_entry, std::string const& mime_type)
{
    auto const folder = user_config_folder();
    if (!folder)
        return fail(folder.error());
    if (auto created = platform::create_directories(*folder); !created)
        return created;
    // Dotfile managers keep the list elsewhere and leave a link to it here:
    // the file at the end of the links is edited and the links stay.
    auto const list = follow_links(join_path(*folder, "mimeapps.list"));
    if (!list)
        return fail(list.error());
    auto const existing = read_if_present(*list);
    if (!existing)
        return fail(existing.error());
    return replace_file(*list, with_default_application(existing->contents, mime_type, desktop_entry),
        existing->permissions);
}

// One line of a key file: its text and the line end after it ("\r\n",
// "\n", or nothing on a last line without one).
struct KeyFileLine {
    std::string_view text;
    std::string_view end;
};

std::vector<KeyFileLine> key_file_lines(std::string_view text)
{
    std::vector<KeyFileLine> lines;
    while (!text.empty()) {
        std::size_t const feed = text.find('\n');
        if (feed == std::string_view::npos) {
            lines.push_back({ text, {} });
            break;
        }
        std::size_t const end = feed > 0 && text[feed - 1] == '\r' ? feed - 1 : feed;
        lines.push_back({ text.substr(0, end), text.substr(end, feed + 1 - end) });
        text.remove_prefix(feed + 1);
    }
    return lines;
}

// The whitespace GLib's key-file reader skips around lines and keys.
bool is_key_file_space(char character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\v' || character == '\f'
        || character == '\r';
}

std::string_view without_leading_space(std::string_view text)
{
    while (!text.empty() && is_key_file_space(text.front()))
        text.remove_prefix(1);
    return text;
}

// The group a header line opens: the name runs from its "[" to its last "]".
std::string_view group_name(std::string_view header)
{
    std::size_t const close = header.rfind(']');
    if (close == std::string_view::npos)
        return header.substr(1);
    return header.substr(1, close - 1);
}

// The key of a "key = value" line, around which whitespace does not count.
std::optional<std::string_view> line_key(std::string_view line)
{
    std::size_t const equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    std::string_view key = line.substr(0, equals);
    while (!key.empty() && is_key_file_space(key.back()))
        key.remove_suffix(1);
    return key;
}

}

std::string desktop_exec_argument(std::string_view argument)
{
    bool const quoted = argument.empty() || argument.find_first_of(RESERVED_CHARACTERS) != std::string_view::npos;
    std::string exec;
    if (quoted)
        exec += '"';
    for (char const character : argument) {
        if (quoted && (character == '"' || character == '`' || character == '$' || character == '\\'))
            exec += '\\';
        // A lone "%" would start a field code.
        if (character == '%')
            exec += '%';
        exec += character;
    }
    if (quoted)
        exec += '"';
    return key_file_value(exec);
}

std::string with_default_application(std::string_view list, std::string_view mime_type,
    std::string_view desktop_entry)
{
    // Read the way GLib reads it: every "[Default Applications]" group joins
    // the first, and of a key given more than once the last line counts.
    std::vector<KeyFileLine> const lines = key_file_lines(list);
    std::optional<std::size_t> first_group;
    std::vector<std::size_t> keys;
    bool in_defaults = false;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::string_view const line = without_leading_space(lines[index].text);
        if (line.empty() || line.starts_with('#'))
            continue;
        if (line.starts_with('[')) {
            in_defaults = group_name(line) == DEFAULTS_GROUP_NAME;
            if (in_defaults && !first_group)
                first_group = index;
            continue;
        }
        if (in_defaults && line_key(line) == mime_type)
            keys.push_back(index);
    }

    // The line that counts now is the one rewritten, so the file reads as it
    // did but for the entry it names; the lines it overrode go.
    std::string const entry = std::string(mime_type) + "=" + std::string(desktop_entry);
    std::string updated;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        KeyFileLine const& line = lines[index];
        if (!keys.empty() && index == keys.back()) {
            updated.append(entry).append(line.end);
            continue;
        }
        if (std::ranges::find(keys, index) != keys.end())
            continue;
        updated.append(line.text).append(line.end);
        if (keys.empty() && first_group && index == *first_group) {
            if (line.end.empty())
                updated += '\n';
            updated.append(entry).append(line.end.empty() ? "\n" : line.end);
        }
    }
    if (!first_group) {
        if (!updated.empty() && !updated.ends_with('\n'))
            updated += '\n';
        if (!updated.empty())
            updated += '\n';
        updated.append("[").append(DEFAULTS_GROUP_NAME).append("]\n").append(entry).append("\n");
    }
    return updated;
}

Status register_url_handler(UrlHandler const& handler)
{
    // Desktop entries are UTF-8: any other form of the path would name a
    // file that is not there, and the desktop would refuse the entry.
    if (!is_valid_utf8(handler.program.native()))
        return fail("The program's path is not valid UTF-8");
    auto const folders = known_folders();
    if (!folders)
        return fail(folders.error());
    Path const applications = join_path(folders->local_app_data, "applications");
    if (auto created = platform::create_directories(applications); !created)
        return created;
    if (auto written = replace_file(join_path(applications, handler.desktop_entry), desktop_entry_text(handler));
        !written)
        return written;

    std::string const mime_type = "x-scheme-handler/" + handler.scheme;
    if (xdg_mime_made_default(handler.desktop_entry, mime_type))
        return {};
    return write_default_application(handler.desktop_entry, mime_type);
}

}
