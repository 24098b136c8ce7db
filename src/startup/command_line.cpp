/*
 * Reads the launcher's command line and sends it to one startup action. Every side effect goes
 * through a StartupOperations table; launcher_operations fills it with the real actions, and
 * callers may pass their own. run_launcher skips the program name and reads arguments in order.
 * The options --help, --version, --selftest and --finish-launcher-update end the reading at once.
 * The others gather a game path, an invite link or an upgrade receipt that are handed to
 * open_launcher_window when the arguments run out.
 */
#include "startup/command_line.hpp"

#include "platform/console.hpp"
#include "platform/text.hpp"
#include "runtime/launcher_version.hpp"
#include "startup/asset_self_test.hpp"
#include "startup/launcher_window.hpp"
#include "startup/successor_handshake.hpp"
#include "startup/upgrade_handover.hpp"

#include <limits>

namespace startup {

namespace {

// The remaining arguments, consumed one at a time.
class ArgumentReader {
public:
    // The reader keeps only a view, so the caller's strings must outlive it.
    explicit ArgumentReader(std::span<std::string const> arguments)
        : m_rest(arguments)
    {
    }

    // Hands back a copy of the first remaining argument and drops it from the view; empty once all
    // are taken.
    std::optional<std::string> next()
    {
        if (m_rest.empty())
            return std::nullopt;
        std::string argument = m_rest.front();
        m_rest = m_rest.subspan(1);
        return argument;
    }

private:
    std::span<std::string const> m_rest;
};

// Exactly four values must follow the option: the previous process ID, the staged launcher, the
// replacement target and the backup path. A fifth value is an error.
platform::Status finish_update_from(ArgumentReader& reader, StartupOperations const& operations)
{
    auto const process_id_text = reader.next();
    if (!process_id_text)
        return platform::fail("Missing previous process ID");
    if (!platform::is_valid_utf8(*process_id_text))
        return platform::fail("Invalid process ID");
    auto const process_id = parse_process_id(*process_id_text);
    if (!process_id)
        return platform::fail(process_id.error());

    auto const staged_launcher = reader.next();
    if (!staged_launcher)
        return platform::fail("Missing staged launcher");
    auto const replacement_target = reader.next();
    if (!replacement_target)
        return platform::fail("Missing replacement target");
    auto const backup_path = reader.next();
    if (!backup_path)
        return platform::fail("Missing backup path");
    // Any argument left after the backup path is rejected, even a known option.
    if (reader.next())
        return platform::fail("Unexpected upgrade arguments");

    return operations.finish_launcher_update(
        *process_id, platform::Path(*staged_launcher), platform::Path(*replacement_target), platform::Path(*backup_path));
}

platform::Status write_line(StartupOperations const& operations, std::string_view text)
{
    // The newline is appended here so each message reaches write_output in one call.
    std::string line(text);
    line += '\n';
    return operations.write_output(line);
}

}

StartupOperations launcher_operations()
{
    return {
        .write_output = platform::write_standard_output,
        .check_upgrade_receipt = [](platform::Path const& path) { return check_upgrade_receipt(path); },
        .check_embedded_assets = [] { return check_embedded_assets(); },
        .finish_launcher_update =
            [](std::uint32_t process_id, platform::Path const& staged, platform::Path const& target,
                platform::Path const& backup) { return finish_launcher_update(process_id, staged, target, backup); },
        .open_launcher_window = open_launcher_window,
    };
}

platform::Status run_launcher(std::span<std::string const> arguments)
{
    return run_launcher(arguments, launcher_operations());
}

platform::Status run_launcher(std::span<std::string const> arguments, StartupOperations const& operations)
{
    std::optional<std::string> local_game;
    std::optional<std::string> invite_link;
    std::optional<platform::Path> upgrade_receipt;

    // The first argument is the program name and is skipped; subspan(1) needs at least one
    // element, hence the empty check.
    ArgumentReader reader(arguments.empty() ? arguments : arguments.subspan(1));
    while (auto argument = reader.next()) {
        if (!platform::is_valid_utf8(*argument))
            return platform::fail("Unknown launcher argument: " + platform::to_utf8_lossy(*argument));

        if (*argument == "--game") {
            // Whatever argument comes next becomes the path, even one starting with dashes; a
            // later --game replaces an earlier one.
            local_game = reader.next();
            if (!local_game)
                return platform::fail("--game needs an executable path");
        } else if (*argument == "--help") {
            return write_line(operations, USAGE_LINE);
        } else if (*argument == "--version") {
            return write_line(operations, runtime::LAUNCHER_VERSION);
        } else if (*argument == "--selftest" || *argument == "--verify-native") {
            return operations.check_embedded_assets();
        } else if (*argument == LAUNCHER_UPDATE_READY_OPTION) {
            auto const receipt_path = reader.next();
            if (!receipt_path)
                return platform::fail("Missing upgrade receipt path");
            // The receipt is checked as soon as it is read, so a bad receipt fails before any
            // later arguments are looked at.
            auto receipt = operations.check_upgrade_receipt(platform::Path(*receipt_path));
            if (!receipt)
                return platform::fail(std::move(receipt.error()));
            upgrade_receipt = std::move(*receipt);
        } else if (*argument == "--finish-launcher-update") {
            return finish_update_from(reader, operations);
        } else if (argument->starts_with(INVITE_LINK_PREFIX)) {
            // A second link replaces the first.
            invite_link = std::move(*argument);
        } else {
            return platform::fail("Unknown launcher argument: " + *argument);
        }
    }
    // Reached only when no option ended the reading early; absent values go on as nullopt.
    return operations.open_launcher_window(std::move(local_game), std::move(invite_link), std::move(upgrade_receipt));
}

platform::Result<std::uint32_t> parse_process_id(std::string_view text)
{
    if (text.empty())
        return platform::fail("cannot parse integer from empty string");
    std::string_view digits = text;
    // A single leading '+' is allowed, as in "+42"; '-' fails as an invalid digit.
    if (digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return platform::fail("invalid digit found in string");

    // Checking the limit after each digit keeps the 64-bit total from overflowing: the most it can
    // hold before a step is 4294967295, and times ten plus nine still fits.
    std::uint64_t value = 0;
    for (char const character : digits) {
        if (character < '0' || character > '9')
            return platform::fail("invalid digit found in string");
        value = value * 10 + static_cast<std::uint64_t>(character - '0');
        // "4294967295" parses, while "4294967296" fails at its last digit. Leading zeros are
        // accepted.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return platform::fail("number too large to fit in target type");
    }
    return static_cast<std::uint32_t>(value);
}

}
