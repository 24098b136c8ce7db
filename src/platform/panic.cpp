/*
 * Reports panics through one atomically stored hook, or writes the description to the standard
 * error stream when no hook is set, then throws PanicUnwind carrying the same info. The hook is
 * loaded again at each report, so one stored by set_panic_hook applies to later panics on any
 * thread.
 */
#include "platform/panic.hpp"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {

std::atomic<PanicHook> installed_hook { nullptr };

void default_report(PanicInfo const& info)
{
    std::string const text = "thread " + panic_description(info) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}

void set_panic_hook(PanicHook hook)
{
    installed_hook.store(hook);
}

std::string panic_description(PanicInfo const& info)
{
    std::string text = "panicked at ";
    text += info.location.file_name();
    text += ':' + std::to_string(info.location.line()) + ':' + std::to_string(info.location.column());
    if (info.message) {
        text += ":\n";
        text += *info.message;
    }
    return text;
}

void report_panic_through_hook(PanicInfo const& info)
{
    if (PanicHook hook = installed_hook.load())
        hook(info);
    else
        default_report(info);
}

void panic(std::string message, std::source_location location)
{
    PanicInfo info { location, std::move(message) };
    // The report comes before the throw, so the hook runs while the panicking frames still exist.
    report_panic_through_hook(info);
    throw PanicUnwind { std::move(info) };
}

}
