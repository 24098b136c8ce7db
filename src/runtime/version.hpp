#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace runtime {

// MAJOR.MINOR.PATCH, compared field by field.
struct VersionTriple {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;

    friend auto operator<=>(VersionTriple const&, VersionTriple const&) = default;
};

// Exactly three non-empty parts of ASCII digits, each at most 2^32 - 1;
// leading zeros allowed. Anything else is no version.
std::optional<VersionTriple> parse_version(std::string_view text);

// The build order: true when `first` is newer than `second`, or when only
// `first` is a version. Texts that are no version sort last.
bool compare_build_versions(std::string_view first, std::string_view second);

}
