#pragma once

namespace runtime {

// Points the "zarvo2://" invite-link scheme at this launcher for the current
// user by running the system's reg.exe three times, one run after the other.
// Reports nothing: a missing SystemRoot, a launcher path that cannot be had
// or a run that cannot start or fails all end silently.
void register_url_scheme();

}
