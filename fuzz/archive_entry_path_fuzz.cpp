// Entry names come from downloaded archives. Whatever name is accepted must
// stay below the folder it is joined to: a relative path of plain names, none
// of them "." or "..", without a separator of either kind inside a name.

#include "fuzz_support.hpp"
#include "runtime/archive_entry_path.hpp"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    auto const path = runtime::safe_entry_path(fuzz_support::as_text(data, size));
    if (!path)
        return 0;
    require(path->is_relative(), "an accepted entry path is relative");
    require(!path->has_root_name() && !path->has_root_directory(), "an accepted entry path has no root");
    for (auto const& part : *path) {
        auto const& name = part.native();
        require(name != "." && name != "..", "an accepted entry path never names . or ..");
        require(name.find('\\') == std::string::npos && name.find(':') == std::string::npos,
            "an accepted name holds no backslash or colon");
        require(!name.empty(), "an accepted entry path has no empty name");
    }
    return 0;
}
