#pragma once

#include "platform/error_chain.hpp"

#include <string>

namespace platform {

// A shared library opened while the program runs, for libraries that only
// some runs need: the program does not pay for loading them at its start.
// Once opened, a library stays in the process until it ends, also after its
// last handle is dropped: libraries such as libcurl and OpenSSL keep threads,
// exit handlers and process-wide state that must not vanish under them.
class SharedLibrary {
public:
    // Opens the library of that file name (a soname, found as the dynamic
    // linker finds the program's own libraries) with every symbol bound at
    // once, so that a missing symbol fails here rather than at a call.
    static Result<SharedLibrary> open(std::string const& name);

    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&&) = delete;
    SharedLibrary(SharedLibrary const&) = delete;
    SharedLibrary& operator=(SharedLibrary const&) = delete;
    ~SharedLibrary();

    // Points `function` at the function the library exports under `name`.
    template<typename Function>
    Status bind(Function*& function, char const* name) const
    {
        auto address = symbol(name);
        if (!address)
            return fail(std::move(address.error()));
        function = reinterpret_cast<Function*>(*address);
        return {};
    }

private:
    SharedLibrary(std::string name, void* handle)
        : m_name(std::move(name))
        , m_handle(handle)
    {
    }

    Result<void*> symbol(char const* name) const;

    std::string m_name;
    void* m_handle;
};

}
