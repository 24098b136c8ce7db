#pragma once

#include <csignal>
#include <sys/resource.h>

namespace test_support {

// Lowers one of this process's resource limits for one scope; processes
// started meanwhile inherit it.
class ResourceLimit {
public:
    ResourceLimit(int resource, rlim_t soft_limit)
        : m_resource(resource)
    {
        ::getrlimit(m_resource, &m_previous);
        rlimit const limited { soft_limit, m_previous.rlim_max };
        ::setrlimit(m_resource, &limited);
    }
    ~ResourceLimit() { ::setrlimit(m_resource, &m_previous); }
    ResourceLimit(ResourceLimit const&) = delete;
    ResourceLimit& operator=(ResourceLimit const&) = delete;

private:
    int m_resource;
    rlimit m_previous {};
};

// Every file of this process may grow to `bytes` and no further; a write past
// that fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
        : m_previous_handler(std::signal(SIGXFSZ, SIG_IGN))
        , m_limit(RLIMIT_FSIZE, bytes)
    {
    }
    ~FileSizeLimit() { std::signal(SIGXFSZ, m_previous_handler); }
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;

private:
    void (*m_previous_handler)(int);
    ResourceLimit m_limit;
};

}
