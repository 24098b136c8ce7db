#pragma once

#include <string_view>

namespace runtime {

// The launcher's desktop entry where the desktop looks scheme handlers up.
inline constexpr std::string_view DESKTOP_ENTRY = "zarvo2-launcher.desktop";

// Points the "zarvo2://" invite-link scheme at this launcher for the current
// user. Where SystemRoot is set, by running its reg.exe three times, one run
// after the other; elsewhere (a Linux session) through a desktop entry made
// the user's default handler of the scheme. Reports nothing: a launcher path
// that cannot be had, a run that cannot start or fails, a registration that
// cannot be written all end silently.
void register_url_scheme();

}
