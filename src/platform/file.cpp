#include "platform/file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace platform {

File::File(File&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

File::~File()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Result<File> File::create_new(Path const& path, mode_t mode)
{
    int const descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor < 0)
        return fail(ErrorChain::last_os_error());
    return File(descriptor);
}

Result<File> File::open_for_reading(Path const& path)
{
    int const descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return fail(ErrorChain::last_os_error());
    return File(descriptor);
}

Status File::write_all(std::span<std::byte const> bytes)
{
    while (!bytes.empty()) {
        ssize_t const written = ::write(m_descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(ErrorChain::last_os_error());
        }
        // A write that takes nothing would be retried for ever.
        if (written == 0)
            return fail("failed to write the whole buffer");
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return {};
}

Status File::write_all(std::string_view text)
{
    return write_all(std::as_bytes(std::span(text.data(), text.size())));
}

Result<size_t> File::read_some(std::span<std::byte> buffer)
{
    for (;;) {
        ssize_t const count = ::read(m_descriptor, buffer.data(), buffer.size());
        if (count >= 0)
            return static_cast<size_t>(count);
        if (errno != EINTR)
            return fail(ErrorChain::last_os_error());
    }
}

Result<size_t> File::read_up_to(std::span<std::byte> buffer)
{
    size_t total = 0;
    while (total < buffer.size()) {
        auto count = read_some(buffer.subspan(total));
        if (!count)
            return fail(std::move(count.error()));
        if (*count == 0)
            break;
        total += *count;
    }
    return total;
}

Status File::sync()
{
    if (::fsync(m_descriptor) != 0)
        return fail(ErrorChain::last_os_error());
    return {};
}

Status File::rewind()
{
    if (::lseek(m_descriptor, 0, SEEK_SET) < 0)
        return fail(ErrorChain::last_os_error());
    return {};
}

Status File::close()
{
    int const descriptor = std::exchange(m_descriptor, -1);
    if (descriptor >= 0 && ::close(descriptor) != 0 && errno != EINTR)
        return fail(ErrorChain::last_os_error());
    return {};
}

int File::release()
{
    return std::exchange(m_descriptor, -1);
}

Status rename_replacing(Path const& from, Path const& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return fail(ErrorChain::last_os_error());
    return {};
}

Status rename_no_replace(Path const& from, Path const& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return fail(ErrorChain::last_os_error());
    return {};
}

Status create_directories(Path const& path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        return fail(ErrorChain::from_os_error(error.value()));
    return {};
}

Status create_directory(Path const& path)
{
    if (::mkdir(path.c_str(), 0777) != 0)
        return fail(ErrorChain::last_os_error());
    return {};
}

Status copy_file(Path const& from, Path const& to)
{
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return fail(ErrorChain::from_os_error(error.value()));
    return {};
}

Status remove_file(Path const& path)
{
    if (::unlink(path.c_str()) != 0)
        return fail(ErrorChain::last_os_error());
    return {};
}

Status remove_all(Path const& path)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error)
        return fail(ErrorChain::from_os_error(error.value()));
    return {};
}

}
