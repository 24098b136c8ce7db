#include "platform/process.hpp"

#include <utility>

namespace platform {

Process::Process(Process&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
{
}

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        release();
        m_pid = std::exchange(other.m_pid, -1);
    }
    return *this;
}

Process::~Process()
{
    release();
}

void Process::release()
{
    m_pid = -1;
}

}
