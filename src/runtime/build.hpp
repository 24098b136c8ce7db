#pragma once

#include "platform/paths.hpp"

#include <string>

namespace runtime {

// One game build: its version text exactly as written and its folder.
struct Build {
    std::string version;
    platform::Path path;

    friend bool operator==(Build const&, Build const&) = default;
};

inline Build clone_build(Build const& build)
{
    return Build { build.version, build.path };
}

}
