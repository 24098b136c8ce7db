#pragma once

#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

// Why a non-blocking receive gave no message.
enum class ReceiveError {
    // Nothing is queued and the sending end is still alive.
    Empty,
    // The sending end is gone and every message it queued has been received.
    Disconnected,
};

namespace channel_detail {

template<typename T>
struct Shared {
    std::mutex mutex;
    std::deque<T> queue;
    bool sender_alive = true;
    bool receiver_alive = true;
};

}

template<typename T>
class Receiver;

// The sending end of an unbounded channel with one sender and one receiver.
// Releasing it lets the receiver see the disconnection once the queue is empty.
template<typename T>
class Sender {
public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept
    {
        if (this != &other) {
            release();
            m_shared = std::move(other.m_shared);
        }
        return *this;
    }
    Sender(Sender const&) = delete;
    Sender& operator=(Sender const&) = delete;
    ~Sender() { release(); }

    // Never blocks. Gives false, dropping the message, when the receiving end
    // has been released.
    bool send(T message)
    {
        if (!m_shared)
            return false;
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->receiver_alive)
            return false;
        m_shared->queue.push_back(std::move(message));
        return true;
    }

private:
    template<typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared)
        : m_shared(std::move(shared))
    {
    }

    void release()
    {
        if (!m_shared)
            return;
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->sender_alive = false;
        }
        // The shared state itself goes with the last end's pointer.
        m_shared = nullptr;
    }

    std::shared_ptr<channel_detail::Shared<T>> m_shared;
};

// The receiving end. Releasing it drops whatever is still queued and makes
// further sends fail.
template<typename T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept
    {
        if (this != &other) {
            release();
            m_shared = std::move(other.m_shared);
        }
        return *this;
    }
    Receiver(Receiver const&) = delete;
    Receiver& operator=(Receiver const&) = delete;
    ~Receiver() { release(); }

    // Never blocks: the oldest queued message, else why there is none.
    std::expected<T, ReceiveError> try_receive()
    {
        if (!m_shared)
            return std::unexpected(ReceiveError::Disconnected);
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->queue.empty()) {
            T message = std::move(m_shared->queue.front());
            m_shared->queue.pop_front();
            return message;
        }
        return std::unexpected(m_shared->sender_alive ? ReceiveError::Empty : ReceiveError::Disconnected);
    }

private:
    template<typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared)
        : m_shared(std::move(shared))
    {
    }

    void release()
    {
        if (!m_shared)
            return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->receiver_alive = false;
            dropped.swap(m_shared->queue);
        }
        m_shared = nullptr;
    }

    std::shared_ptr<channel_detail::Shared<T>> m_shared;
};

// A new channel: messages arrive in the order they were sent.
template<typename T>
std::pair<Sender<T>, Receiver<T>> make_channel()
{
    auto shared = std::make_shared<channel_detail::Shared<T>>();
    return { Sender<T>(shared), Receiver<T>(shared) };
}

}
