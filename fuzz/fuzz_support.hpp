#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace fuzz_support {

// A broken property is a crash to libFuzzer: it keeps the input and stops.
inline void require(bool holds, char const* property)
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

inline std::string_view as_text(uint8_t const* data, size_t size)
{
    return { reinterpret_cast<char const*>(data), size };
}

// Splits the input at every `separator`, so that one input carries several
// texts; the seeds are written the same way.
inline std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        size_t const stop = text.find(separator);
        parts.push_back(text.substr(0, stop));
        if (stop == std::string_view::npos)
            return parts;
        text.remove_prefix(stop + 1);
    }
}

}
