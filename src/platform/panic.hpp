#pragma once

#include <exception>
#include <optional>
#include <source_location>
#include <string>

namespace platform {

// What a panic carries to the hook: where it was raised and, usually, a text.
struct PanicInfo {
    std::source_location location;
    std::optional<std::string> message;
};

using PanicHook = void (*)(PanicInfo const&);

// Installs the process-wide panic hook, replacing the default report (the
// panic's description on the standard error stream). This is the launcher's
// only mutable global state.
void set_panic_hook(PanicHook hook);

// The unwinding that follows a reported panic. Only a thread's outermost
// frame catches it; it releases everything on the way through destructors.
struct PanicUnwind {
    PanicInfo info;
};

// Reports through the hook, then unwinds the calling thread.
[[noreturn]] void panic(std::string message, std::source_location location = std::source_location::current());

// Reports without unwinding: for a thread's outermost frame that caught an
// exception of another kind, which counts as a panic at `location`.
void report_panic_through_hook(PanicInfo const& info);

// "panicked at file:line:column" and, with a message, ":\n" and the message.
std::string panic_description(PanicInfo const& info);

// Runs `body` and gives what it gives. An exception of another kind than a
// panic that escapes it is reported through the hook right here, before the
// frames around this call unwind, and then goes on as a panic. For a frame
// whose state must outlive the report, as a panic's does.
template<typename Body>
decltype(auto) panic_on_exceptions(Body&& body, std::source_location location = std::source_location::current())
{
    try {
        return body();
    } catch (PanicUnwind const&) {
        throw;
    } catch (std::exception const& exception) {
        PanicInfo info { location, std::string(exception.what()) };
        report_panic_through_hook(info);
        throw PanicUnwind { std::move(info) };
    } catch (...) {
        PanicInfo info { location, std::nullopt };
        report_panic_through_hook(info);
        throw PanicUnwind { std::move(info) };
    }
}

// Runs `body` as a thread's outermost frame: a panic or any other escaping
// exception is reported (exceptions of other kinds through the hook first)
// and stops here. Gives false when the body panicked.
template<typename Body>
bool run_catching_panics(Body&& body, std::source_location location = std::source_location::current())
{
    try {
        body();
        return true;
    } catch (PanicUnwind const&) {
        return false;
    } catch (std::exception const& exception) {
        report_panic_through_hook({ location, std::string(exception.what()) });
        return false;
    } catch (...) {
        report_panic_through_hook({ location, std::nullopt });
        return false;
    }
}

}
