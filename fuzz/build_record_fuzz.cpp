// The record of the current build is read from disk, where anything may have
// been left. Whatever the reader accepts must be writable and read back to the
// same build; whatever the writer writes must read back unchanged.

#include "fuzz_support.hpp"
#include "runtime/build_record.hpp"

#include <optional>
#include <string>

using fuzz_support::require;

namespace {

std::optional<std::string> written(runtime::Build const& build)
{
    std::string bytes;
    auto status = runtime::serialize_build([&](std::string_view chunk) -> platform::Status {
        bytes += chunk;
        return {};
    }, build);
    if (!status)
        return std::nullopt;
    return bytes;
}

void check_reader(std::string_view bytes)
{
    auto const build = runtime::deserialize_build(bytes);
    if (!build)
        return;
    require(bytes.find('\0') == std::string_view::npos, "JSON text holds no raw NUL byte");
    auto const bytes_again = written(*build);
    require(bytes_again.has_value(), "an accepted record can be written again");
    auto const build_again = runtime::deserialize_build(*bytes_again);
    require(build_again && *build_again == *build, "a rewritten record reads back to the same build");
    require(written(*build_again) == bytes_again, "writing is stable");
}

// The input as a version and a path, separated by the first line break.
void check_writer(std::string_view bytes)
{
    size_t const stop = bytes.find('\n');
    if (stop == std::string_view::npos)
        return;
    runtime::Build const build { std::string(bytes.substr(0, stop)), std::string(bytes.substr(stop + 1)) };
    auto const record = written(build);
    if (!record)
        return;
    auto const read_back = runtime::deserialize_build(*record);
    require(read_back && *read_back == build && read_back->path.native() == build.path.native(),
            "a written record reads back to the same build");
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    auto const bytes = fuzz_support::as_text(data, size);
    check_reader(bytes);
    check_writer(bytes);
    return 0;
}
