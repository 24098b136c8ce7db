#include "platform/shared_library.hpp"

#include <dlfcn.h>

#include <utility>

namespace platform {

namespace {

// dlerror's text for the failure just seen; it names the library itself.
std::string last_loader_error(std::string const& fallback)
{
    char const* text = dlerror();
    return text ? std::string(text) : fallback;
}

}

Result<SharedLibrary> SharedLibrary::open(std::string const& name)
{
    if (name.find('\0') != std::string::npos)
        return fail("the library name contains a NUL byte");
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle)
        return fail(last_loader_error(name + ": cannot be loaded"));
    return SharedLibrary(name, handle);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : m_name(std::move(other.m_name))
    , m_handle(std::exchange(other.m_handle, nullptr))
{
}

SharedLibrary::~SharedLibrary()
{
    // With RTLD_NODELETE this only drops the handle; the library stays.
    if (m_handle)
        dlclose(m_handle);
}

Result<void*> SharedLibrary::symbol(char const* name) const
{
    // A symbol's address may itself be null, so the loader's error state
    // tells a failure apart.
    dlerror();
    void* address = dlsym(m_handle, name);
    if (char const* error = dlerror())
        return fail(std::string(error));
    if (!address)
        return fail(m_name + ": " + name + " is a null symbol");
    return address;
}

}
