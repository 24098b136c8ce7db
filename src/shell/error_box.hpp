#pragma once

#include <string_view>

namespace shell {

// Shows a native message box with the error icon and one OK button, owned by
// no window, and blocks the calling thread until it is closed. Works before
// and without any window of the shell. When no box can be shown (no display,
// for one) it returns at once; the caller cannot tell the difference.
void show_error_box(std::string_view caption, std::string_view text);

}
