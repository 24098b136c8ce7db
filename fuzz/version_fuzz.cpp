// Version texts come from folder names and the record. The parser is checked
// against an independent reading of the same rule, and the build order against
// the rules std::sort relies on: a strict weak order.

#include "fuzz_support.hpp"
#include "runtime/version.hpp"

#include <charconv>
#include <string>

using fuzz_support::require;
using runtime::compare_build_versions;
using runtime::parse_version;

namespace {

// Three dot-separated runs of ASCII digits that each fit 32 bits.
std::optional<runtime::VersionTriple> reference_parse(std::string_view text)
{
    auto const parts = fuzz_support::split(text, '.');
    if (parts.size() != 3)
        return std::nullopt;
    uint32_t values[3] {};
    for (size_t index = 0; index < 3; ++index) {
        std::string_view const part = parts[index];
        // Signs, spaces and other characters are refused before from_chars, which would otherwise
        // stop at them; leading zeros pass, so "01.2.3" reads as 1.2.3.
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        // A run above 4294967295 makes from_chars report result_out_of_range, so that part makes
        // the whole text no version.
        auto const [end, error] = std::from_chars(part.data(), part.data() + part.size(), values[index]);
        if (error != std::errc() || end != part.data() + part.size())
            return std::nullopt;
    }
    return runtime::VersionTriple { values[0], values[1], values[2] };
}

void check_parse(std::string_view text)
{
    auto const version = parse_version(text);
    // The optionals are compared whole, so both readings must refuse the same texts and agree on
    // all three numbers.
    require(version == reference_parse(text), "parse_version agrees with the reference reading");
    if (!version)
        return;
    // to_string writes no leading zeros, so "007.0.1" becomes "7.0.1", which must parse to the
    // same triple.
    std::string const canonical = std::to_string(version->major) + "." + std::to_string(version->minor) + "."
        + std::to_string(version->patch);
    require(parse_version(canonical) == version, "a version written without leading zeros reads back");
}

bool equivalent(std::string_view first, std::string_view second)
{
    // Two texts are equivalent when neither sorts before the other, as with two texts that are
    // both no version.
    return !compare_build_versions(first, second) && !compare_build_versions(second, first);
}

void check_order(std::string_view first, std::string_view second, std::string_view third)
{
    require(!compare_build_versions(first, first), "no text sorts before itself");
    if (compare_build_versions(first, second))
        require(!compare_build_versions(second, first), "the order is antisymmetric");

    auto const first_version = parse_version(first);
    auto const second_version = parse_version(second);
    // The first text sorts before the second only when it is a version and the second is none or a
    // smaller triple: "2.0.0" comes before "1.9.9" and before "abc", while "abc" never comes
    // first.
    bool const expected = first_version && (!second_version || *first_version > *second_version);
    require(compare_build_versions(first, second) == expected, "newer versions first, then what is no version");

    if (compare_build_versions(first, second) && compare_build_versions(second, third))
        require(compare_build_versions(first, third), "the order is transitive");
    if (equivalent(first, second) && equivalent(second, third))
        require(equivalent(first, third), "equivalence is transitive");
}

}

// The input holds up to three texts, one per line.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // Splitting always gives at least one part, so texts[0] exists even for empty input; lines
    // past the third are parse-checked but not ordered.
    auto const texts = fuzz_support::split(fuzz_support::as_text(data, size), '\n');
    for (auto const text : texts)
        check_parse(text);
    std::string_view const first = texts[0];
    // Missing texts repeat the one before, so a single line still checks the order of a text
    // against itself.
    std::string_view const second = texts.size() > 1 ? texts[1] : first;
    std::string_view const third = texts.size() > 2 ? texts[2] : second;
    // The three rotations put each text first once, so the pairwise checks cover every
    // neighbouring pair in both positions.
    check_order(first, second, third);
    check_order(second, third, first);
    check_order(third, first, second);
    return 0;
}
