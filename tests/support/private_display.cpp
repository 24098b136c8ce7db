/*
 * Runs a private Xvfb display for a test and reads its pictures back as pixels. The constructor
 * starts Xvfb with -displayfd on a pipe and takes the display number it writes. save_screen
 * captures the root window with ImageMagick's import. read_rgb_picture converts a picture file
 * into raw 8-bit RGB plus a size line. available() checks that the three fixed tool paths are
 * executable.
 */
#include "support/private_display.hpp"

#include "support/child_processes.hpp"
#include "support/test_environment.hpp"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_support {

namespace {

constexpr char const* SERVER = "/usr/bin/Xvfb";
constexpr char const* IMPORT = "/usr/bin/import";
constexpr char const* CONVERT = "/usr/bin/convert";

void run_to_success(std::vector<std::string> const& arguments)
{
    // Ending by a signal and a non-zero exit code both count as failure.
    int const status = wait_for_child(spawn_command(arguments));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " failed");
}

}

bool PrivateDisplay::available()
{
    return ::access(SERVER, X_OK) == 0 && ::access(IMPORT, X_OK) == 0 && ::access(CONVERT, X_OK) == 0;
}

PrivateDisplay::PrivateDisplay(int width, int height)
{
    // The server picks a free display number and writes it to the pipe once
    // it accepts clients.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    try {
        // The pipe's write end is given as the child's output, so "-displayfd 1" makes Xvfb write
        // its display number into the pipe.
        m_server = spawn_command({ SERVER, "-displayfd", "1", "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp" },
            -1, ready[1]);
        ::close(ready[1]);
        // The write end is closed before this read, so the read ends at end of file if Xvfb exits
        // without writing.
        m_name = ":" + read_line_within(ready[0], std::chrono::seconds(30));
    } catch (...) {
        ::close(ready[0]);
        // m_server stays -1 when the start itself threw, so only a started server is stopped.
        if (m_server > 0)
            stop_child(m_server);
        throw;
    }
    ::close(ready[0]);
}

PrivateDisplay::~PrivateDisplay()
{
    stop_child(m_server);
}

void PrivateDisplay::save_screen(platform::Path const& png) const
{
    // Creates the target folder first, because import does not.
    std::filesystem::create_directories(png.parent_path());
    run_to_success({ IMPORT, "-display", m_name, "-window", "root", "png:" + png.native() });
}

unsigned RgbPicture::pixel(int x, int y) const
{
    // For example, with width 4, pixel (1, 2) starts at byte (2*4+1)*3 = 27.
    auto const at = static_cast<std::size_t>((y * width + x) * 3);
    auto byte = [&](std::size_t offset) {
        // The value goes through unsigned char first, so bytes of 0x80 and above do not
        // sign-extend into the high bits.
        return static_cast<unsigned>(static_cast<unsigned char>(pixels[at + offset]));
    };
    return byte(0) << 16 | byte(1) << 8 | byte(2);
}

std::size_t RgbPicture::colour_count() const
{
    std::set<unsigned> colours;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            colours.insert(pixel(x, y));
    return colours.size();
}

RgbPicture read_rgb_picture(platform::Path const& picture)
{
    ScratchFolder scratch;
    auto const size_file = scratch / "size";
    auto const rgb_file = scratch / "pixels.rgb";
    // One convert run writes both the "%w %h" size text and the raw pixels, each to its own
    // scratch file.
    run_to_success({ CONVERT, picture.native(), "-format", "%w %h", "-write", "info:" + size_file.native(), "-depth",
        "8", "rgb:" + rgb_file.native() });
    RgbPicture result;
    std::string const size = read_file(size_file);
    if (std::sscanf(size.c_str(), "%d %d", &result.width, &result.height) != 2)
        throw std::runtime_error("cannot read the size of " + picture.native());
    result.pixels = read_file(rgb_file);
    // The data must hold exactly three bytes per pixel, so a 640x480 picture needs 921600 bytes.
    if (result.pixels.size() != static_cast<std::size_t>(result.width * result.height * 3))
        throw std::runtime_error("unexpected pixel count in " + picture.native());
    return result;
}

}
