#pragma once

#include "platform/error_chain.hpp"
#include "platform/paths.hpp"

#include <optional>
#include <string>

namespace startup {

// Opens the launcher's window and runs it on the calling thread until it
// closes. `local_game` is the "--game" value, `upgrade_receipt` an already
// validated receipt path.
platform::Status open_launcher_window(std::optional<std::string> local_game, std::optional<std::string> invite_link,
    std::optional<platform::Path> upgrade_receipt);

}
