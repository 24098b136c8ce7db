/*
 * Checks and repairs UTF-8 byte strings. sequence_at decodes one sequence at a byte offset, and
 * both public functions walk the text by the length it returns. is_valid_utf8 stops at the first
 * ill-formed sequence, while to_utf8_lossy copies valid ones and writes U+FFFD for each ill-formed
 * prefix.
 */
#include "platform/text.hpp"

#include <cstdint>

namespace platform {

namespace {

struct Sequence {
    bool valid;
    // The whole sequence when valid, else the maximal ill-formed prefix
    // (at least one byte), which a lossy conversion replaces with one U+FFFD.
    size_t length;
};

// Decodes the sequence at text[index] by the rules of Unicode table 3-7.
Sequence sequence_at(std::string_view text, size_t index)
{
    // Returns -1 past the end, which no range accepts, so a sequence cut off by the end of the
    // text is ill-formed.
    auto byte_at = [&](size_t offset) -> int {
        if (index + offset >= text.size())
            return -1;
        return static_cast<uint8_t>(text[index + offset]);
    };
    auto in_range = [](int value, int low, int high) { return value >= low && value <= high; };

    int const first = byte_at(0);
    if (first < 0x80)
        return { true, 1 };

    size_t length = 0;
    int second_low = 0x80;
    int second_high = 0xBF;
    // The narrowed second-byte ranges refuse overlongs (E0 below A0), surrogates (ED above 9F) and
    // code points above U+10FFFF (F4 above 8F).
    if (in_range(first, 0xC2, 0xDF)) {
        length = 2;
    } else if (first == 0xE0) {
        length = 3;
        second_low = 0xA0;
    } else if (in_range(first, 0xE1, 0xEC) || in_range(first, 0xEE, 0xEF)) {
        length = 3;
    } else if (first == 0xED) {
        length = 3;
        second_high = 0x9F;
    } else if (first == 0xF0) {
        length = 4;
        second_low = 0x90;
    } else if (in_range(first, 0xF1, 0xF3)) {
        length = 4;
    } else if (first == 0xF4) {
        length = 4;
        second_high = 0x8F;
    } else {
        // C0, C1, F5 to FF and a stray continuation byte are each one ill-formed byte.
        return { false, 1 };
    }

    if (!in_range(byte_at(1), second_low, second_high))
        return { false, 1 };
    for (size_t offset = 2; offset < length; ++offset) {
        if (!in_range(byte_at(offset), 0x80, 0xBF))
            return { false, offset };
    }
    return { true, length };
}

}

bool is_valid_utf8(std::string_view text)
{
    for (size_t index = 0; index < text.size();) {
        Sequence const sequence = sequence_at(text, index);
        if (!sequence.valid)
            return false;
        index += sequence.length;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t index = 0; index < text.size();) {
        Sequence const sequence = sequence_at(text, index);
        if (sequence.valid)
            result.append(text.substr(index, sequence.length));
        else
            result += "\xEF\xBF\xBD";
        index += sequence.length;
    }
    return result;
}

}
