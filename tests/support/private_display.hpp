#pragma once

#include "platform/paths.hpp"

#include <string>
#include <sys/types.h>

namespace test_support {

// An X server of its own (Xvfb) with one screen of the given size, so that a
// test can look at a whole window while other tests open theirs elsewhere.
// Stopped at the end of the scope.
class PrivateDisplay {
public:
    // Throws when the server cannot start.
    PrivateDisplay(int width, int height);
    ~PrivateDisplay();
    PrivateDisplay(PrivateDisplay const&) = delete;
    PrivateDisplay& operator=(PrivateDisplay const&) = delete;

    // Whether an X server can be started here at all.
    static bool available();

    // The display name for DISPLAY, ":N".
    [[nodiscard]] std::string const& name() const { return m_name; }

    // Saves the whole screen as a PNG file. Throws when that fails.
    void save_screen(platform::Path const& png) const;

private:
    pid_t m_server = -1;
    std::string m_name;
};

// The 8-bit RGB pixels of a picture file, row by row, read through ImageMagick.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::string pixels;

    // Red, green and blue at (x, y) as 0xrrggbb.
    [[nodiscard]] unsigned pixel(int x, int y) const;
    // How many different colours the picture holds.
    [[nodiscard]] std::size_t colour_count() const;
};

RgbPicture read_rgb_picture(platform::Path const& picture);

}
