#pragma once

#include "platform/paths.hpp"

namespace test_support {

// Sets or clears the immutable flag, which keeps even the superuser from
// renaming or removing a file. False when the system refuses.
bool set_immutable(platform::Path const& path, bool immutable);

// Whether this process may make files immutable in `folder` (it needs the
// superuser's right and a file system that supports the flag).
bool can_make_immutable(platform::Path const& folder);

// Clears the immutable flag on a path at the end of a scope, so that the
// scratch folder can be removed.
class ImmutableGuard {
public:
    explicit ImmutableGuard(platform::Path path)
        : m_path(std::move(path))
    {
    }
    ~ImmutableGuard() { set_immutable(m_path, false); }
    ImmutableGuard(ImmutableGuard const&) = delete;
    ImmutableGuard& operator=(ImmutableGuard const&) = delete;

private:
    platform::Path m_path;
};

}
