#pragma once

#include "platform/error_chain.hpp"

#include <string_view>

namespace platform {

// Gives every standard stream that the starting process left closed to the
// null device, so that the text written to it goes nowhere and no file opened
// later can take its number and receive it.
void attach_missing_standard_streams();

// Writes the whole text to the standard output or error stream. A stream
// that does not exist counts as written. A reader that went away gives an
// error (the process is not ended by SIGPIPE).
Status write_standard_output(std::string_view text);
Status write_standard_error(std::string_view text);

}
