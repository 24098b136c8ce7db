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
// that is installed, else (or when it fails) by writing the user's
// mimeapps.list directly. Both are written anew on every call.
Status register_url_handler(UrlHandler const& handler);

// `argument` as one argument of a desktop entry's Exec key: in double quotes
// with `"`, `` ` ``, `$` and `\` escaped when it holds a reserved character,
// "%" doubled, and then escaped as a key's value.
std::string desktop_exec_argument(std::string_view argument);

// `list`, the text of a mimeapps.list file, with `desktop_entry` as the
// default application of `mime_type`: its line in the "[Default
// Applications]" group is replaced or added, the group added when missing,
// and everything else kept as it was.
std::string with_default_application(std::string_view list, std::string_view mime_type,
    std::string_view desktop_entry);

}
