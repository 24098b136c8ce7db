#pragma once

#include <chrono>
#include <string>

namespace bench {

// Times the steps of a program's start from its creation on and reports them
// as "step=milliseconds" pairs separated by spaces, the form the harness reads.
class Stopwatch {
public:
    void mark(char const* step)
    {
        auto const elapsed = std::chrono::duration<double, std::milli>(Clock::now() - m_start).count();
        m_report += std::string(m_report.empty() ? "" : " ") + step + "=" + std::to_string(elapsed);
    }
    [[nodiscard]] std::string const& report() const { return m_report; }

private:
    using Clock = std::chrono::steady_clock;

    Clock::time_point m_start = Clock::now();
    std::string m_report;
};

}
