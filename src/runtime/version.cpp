/*
 * Parses dotted MAJOR.MINOR.PATCH text into a VersionTriple and orders build names by it.
 * parse_version cuts the text at dots into at most three views. parse_part turns each view into a
 * number, and compare_build_versions compares the two triples, treating text that does not parse
 * as older than any version.
 */
#include "runtime/version.hpp"

#include <array>
#include <limits>

namespace runtime {

namespace {

// Every character is checked first, so no value is built from text holding a non-digit. Overflow
// is then caught in 64 bits: "4294967296" passes 4294967295 on its last digit and is refused.
std::optional<uint32_t> parse_part(std::string_view part)
{
    if (part.empty())
        return std::nullopt;
    for (char character : part) {
        if (character < '0' || character > '9')
            return std::nullopt;
    }
    uint64_t value = 0;
    for (char character : part) {
        value = value * 10 + static_cast<uint64_t>(character - '0');
        if (value > std::numeric_limits<uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}

std::optional<VersionTriple> parse_version(std::string_view text)
{
    std::array<std::string_view, 3> parts;
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        size_t const stop = text.find('.', start);
        if (count == parts.size())
            return std::nullopt;
        parts[count++] = text.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
        if (stop == std::string_view::npos)
            break;
        start = stop + 1;
    }
    // "1.2" ends with count 2 and is refused. Empty parts, as in "1..3", pass here and fail in
    // parse_part.
    if (count != parts.size())
        return std::nullopt;

    VersionTriple triple;
    for (size_t index = 0; index < parts.size(); ++index) {
        auto const value = parse_part(parts[index]);
        if (!value)
            return std::nullopt;
        (index == 0 ? triple.major : index == 1 ? triple.minor : triple.patch) = *value;
    }
    return triple;
}

bool compare_build_versions(std::string_view first, std::string_view second)
{
    // When neither text parses, this returns false both ways, so non-versions tie with each other.
    // Equal versions also give false: the order is strict.
    auto const first_version = parse_version(first);
    if (!first_version)
        return false;
    auto const second_version = parse_version(second);
    if (!second_version)
        return true;
    return *first_version > *second_version;
}

}
