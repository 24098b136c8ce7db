/*
 * Turns a parameter text into a test case name made only of ASCII letters, digits and underscores,
 * the same on every run: letters and digits are copied, and every other byte becomes a word or a
 * hex pair.
 */
#include "support/case_names.hpp"

#include <array>

namespace test_support {

namespace {

bool is_letter_or_digit(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
        || (character >= '0' && character <= '9');
}

std::string spelled(char character)
{
    switch (character) {
    case '.':
        return "Dot";
    case '/':
        return "Slash";
    case '\\':
        return "Backslash";
    case ':':
        return "Colon";
    case ' ':
        return "Space";
    case '-':
        return "Dash";
    case '_':
        return "Underscore";
    default: {
        static constexpr std::array<char, 16> digits { '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
            'C', 'D', 'E', 'F' };
        auto const byte = static_cast<unsigned char>(character);
        // Going through unsigned char keeps bytes of 0x80 and above from giving a negative index,
        // and '~' (0x7E) gives "X7E".
        return std::string { 'X', digits[byte >> 4], digits[byte & 0x0f] };
    }
    }
}

}

std::string case_name(std::string_view text)
{
    if (text.empty())
        return "Empty";
    std::string name;
    bool in_word = false;
    for (char const character : text) {
        bool const kept = is_letter_or_digit(character);
        // The underscore only goes between pieces, and never between two kept characters: "../x"
        // gives "Dot", then "_Dot", "_Slash", "_x".
        if (!name.empty() && !(kept && in_word))
            name += '_';
        name += kept ? std::string(1, character) : spelled(character);
        in_word = kept;
    }
    return name;
}

}
