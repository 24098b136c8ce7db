#pragma once

#include "platform/paths.hpp"

#include <map>
#include <string>
#include <sys/types.h>

namespace test_support {

// tools/demo_endpoint/serve.sh running for one scope: the demo update of
// `version` with `game` packed as its game executable, served over HTTPS on
// 127.0.0.1 under a certificate authority of its own.
class DemoEndpoint {
public:
    DemoEndpoint(std::string const& version, platform::Path const& game);
    // Closes the script's input, which ends it and its server, and waits until
    // it has cleaned up.
    ~DemoEndpoint();
    DemoEndpoint(DemoEndpoint const&) = delete;
    DemoEndpoint& operator=(DemoEndpoint const&) = delete;

    // The value the script printed for `name`, e.g. "ZARVO2_UPDATE_MANIFEST".
    [[nodiscard]] std::string const& value(std::string const& name) const { return m_values.at(name); }

private:
    void stop();

    pid_t m_pid = -1;
    int m_stdin = -1;
    std::map<std::string, std::string> m_values;
};

// The demo game program the build makes.
platform::Path demo_game_program();

}
