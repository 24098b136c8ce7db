#pragma once

#include "platform/error_chain.hpp"
#include "runtime/build.hpp"

#include <functional>
#include <string_view>

namespace runtime {

// Where serialize_build writes its bytes.
using ByteSink = std::function<platform::Status(std::string_view)>;

// Writes {"version":"…","path":"…"}: compact, JSON escapes only where JSON
// needs them, no byte-order mark, no line break.
platform::Status serialize_build(ByteSink const& sink, Build const& build);

// Reads a record written by serialize_build or the two-string array form.
// Strict: a byte-order mark, trailing data, a duplicate or missing member, or
// a value that is not a string make the record unreadable.
platform::Result<Build> deserialize_build(std::string_view bytes);

}
