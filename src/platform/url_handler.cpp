#include "platform/url_handler.hpp"

#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/process.hpp"
#include "platform/temporary.hpp"
#include "platform/text.hpp"

#include <array>
#include <cerrno>
#include <optional>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view DEFAULTS_GROUP = "[Default Applications]";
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
        + "Exec=" + desktop_exec_argument(to_utf8_lossy(handler.program.native())) + " %u\n"
        + "MimeType=x-scheme-handler/" + handler.scheme + ";\n"
        + "NoDisplay=true\n"
          "Terminal=false\n";
}

// Writes `contents` to `target` through a temporary file beside it, so that
// the target holds either its old or its new contents whole.
Status replace_file(Path const& target, std::string_view contents)
{
    auto file = TemporaryFile::create_in(target.parent_path());
    if (!file)
        return fail(std::move(file.error()));
    if (auto written = file->write_all(contents); !written)
        return written;
    return file->persist(target);
}

// The whole file, or nothing when there is none.
Result<std::string> read_if_present(Path const& path)
{
    auto file = File::open_for_reading(path);
    if (!file) {
        if (file.error().os_error_code() == ENOENT)
            return std::string();
        return fail(std::move(file.error()));
    }
    std::string contents;
    std::array<std::byte, 16 * 1024> buffer {};
    for (;;) {
        auto read = file->read_some(buffer);
        if (!read)
            return fail(std::move(read.error()));
        if (*read == 0)
            return contents;
        contents.append(reinterpret_cast<char const*>(buffer.data()), *read);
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
    Path const list = join_path(*folder, "mimeapps.list");
    auto const contents = read_if_present(list);
    if (!contents)
        return fail(contents.error());
    return replace_file(list, with_default_application(*contents, mime_type, desktop_entry));
}

bool is_group_header(std::string_view line)
{
    return line.starts_with('[');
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
    std::string const entry = std::string(mime_type) + "=" + std::string(desktop_entry);
    std::vector<std::string_view> lines;
    while (!list.empty()) {
        std::size_t const end = std::min(list.find('\n'), list.size());
        lines.push_back(list.substr(0, end));
        list.remove_prefix(end == list.size() ? end : end + 1);
    }

    std::optional<std::size_t> group;
    std::optional<std::size_t> existing;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (is_group_header(lines[index])) {
            if (group)
                break;
            if (lines[index].starts_with(DEFAULTS_GROUP))
                group = index;
            continue;
        }
        std::string_view const line = lines[index];
        std::size_t const equals = line.find('=');
        if (group && equals != std::string_view::npos) {
            std::string_view key = line.substr(0, equals);
            while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
                key.remove_suffix(1);
            if (key == mime_type) {
                existing = index;
                break;
            }
        }
    }

    std::string updated;
    auto append_line = [&updated](std::string_view line) { updated.append(line).append("\n"); };
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (existing && index == *existing) {
            append_line(entry);
            continue;
        }
        append_line(lines[index]);
        if (!existing && group && index == *group)
            append_line(entry);
    }
    if (!group) {
        if (!updated.empty())
            append_line("");
        append_line(DEFAULTS_GROUP);
        append_line(entry);
    }
    return updated;
}

Status register_url_handler(UrlHandler const& handler)
{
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
