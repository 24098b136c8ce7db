#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"

#include <string>
#include <string_view>

namespace platform {

// A program that opens the links of one URL scheme.
struct UrlHandler {
    // Without "://", for example "zarvo2".
    std::string scheme;
    // The program's name as the desktop shows it.
    std::string name;
    // The file name of the program's desktop entry, ending ".desktop".
    std::string desktop_entry;
    // Started with the link as its one argument.
    Path program;
};

// Makes `handler` the current user's handler of its scheme, the way Linux
// desktops look handlers up: a desktop entry in the applications folder of
// the user's data folder that runs the program with the link, made the
// default application of "x-scheme-handler/<scheme>" through xdg-mime where
// that is installed, else (or when it fails) by editing the user's
// mimeapps.list directly (see with_default_application). A mimeapps.list
// that is a symbolic link is edited at the end of its links, which stay, and
// keeps its permission bits. Both are written anew on every call. A program
// path that is not valid UTF-8 cannot be named in a desktop entry: then
// nothing is written and the call fails.
Status register_url_handler(UrlHandler const& handler);

// `argument` as one argument of a desktop entry's Exec key: in double quotes
// with `"`, `` ` ``, `$` and `\` escaped when it holds a reserved character,
// "%" doubled, and then escaped as a key's value.
std::string desktop_exec_argument(std::string_view argument);

// `list`, the text of a mimeapps.list file, with `desktop_entry` as the
// default application of `mime_type` as GLib reads the file: lines are taken
// without leading whitespace, every "[Default Applications]" group adds to
// the first, and of keys given more than once the last counts. So the last
// `mime_type` key of those groups is rewritten in place and the others are
// removed; without one, the key is added below the first such group's header,
// and the group is added at the end when there is none. Every other line,
// its line end included, stays as it was.
std::string with_default_application(std::string_view list, std::string_view mime_type,
    std::string_view desktop_entry);

}
