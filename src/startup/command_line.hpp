#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace startup {

// "--help" writes this and a line feed.
inline constexpr std::string_view USAGE_LINE = "zarvo2-launcher [--game <executable>] [zarvo2://join/\u2026]";
inline constexpr std::string_view INVITE_LINK_PREFIX = "zarvo2://";

// What reading the command line sets in motion. The real operations are the
// default; tests put recording ones in their place.
struct StartupOperations {
    std::function<platform::Status(std::string_view)> write_output;
    std::function<platform::Result<platform::Path>(platform::Path const&)> check_upgrade_receipt;
    std::function<platform::Status()> check_embedded_assets;
    std::function<platform::Status(std::uint32_t, platform::Path const&, platform::Path const&, platform::Path const&)>
        finish_launcher_update;
    std::function<platform::Status(
        std::optional<std::string>, std::optional<std::string>, std::optional<platform::Path>)>
        open_launcher_window;
};

StartupOperations launcher_operations();

// Reads the arguments (the program's path first, which is skipped) from left
// to right, each once, and either runs a console option, finishes a launcher
// self-upgrade or opens the launcher window with what it collected.
platform::Status run_launcher(std::span<std::string const> arguments);
platform::Status run_launcher(std::span<std::string const> arguments, StartupOperations const& operations);

// A decimal unsigned 32-bit number: an optional "+", then digits only.
platform::Result<std::uint32_t> parse_process_id(std::string_view text);

}
