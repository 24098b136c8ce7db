/*
 * Tests platform channels: messages arrive in order, disconnection is reported only after queued
 * messages are drained, sends fail once the receiver is gone, and delivery works across threads.
 */
#include "platform/channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using platform::ReceiveError;

TEST(Channel, DeliversInOrderAndReportsDisconnectionOnlyAfterTheLastMessage)
{
    auto [sender, receiver] = platform::make_channel<std::string>();
    EXPECT_EQ(receiver.try_receive().error(), ReceiveError::Empty);

    EXPECT_TRUE(sender.send("first"));
    EXPECT_TRUE(sender.send("second"));
    {
        // The moved-to variable is destroyed at the closing brace, which drops the sender while
        // two messages are still queued.
        auto released = std::move(sender);
    }

    EXPECT_EQ(receiver.try_receive().value(), "first");
    EXPECT_EQ(receiver.try_receive().value(), "second");
    EXPECT_EQ(receiver.try_receive().error(), ReceiveError::Disconnected);
    // A second call shows that Disconnected stays reported rather than being returned once.
    EXPECT_EQ(receiver.try_receive().error(), ReceiveError::Disconnected);
}

TEST(Channel, SendingAfterTheReceiverIsGoneFailsWithoutBlocking)
{
    auto [sender, receiver] = platform::make_channel<int>();
    EXPECT_TRUE(sender.send(1));
    {
        auto released = std::move(receiver);
    }
    EXPECT_FALSE(sender.send(2));
}

TEST(Channel, MessagesFromAnotherThreadArriveCompleteAndInOrder)
{
    auto [sender, receiver] = platform::make_channel<int>();
    constexpr int count = 10'000;
    // The producer owns the only sender, so when its loop ends the channel disconnects and the
    // receiving loop below can stop.
    std::thread producer([sender = std::move(sender)]() mutable {
        for (int value = 0; value < count; ++value)
            sender.send(value);
    });

    std::vector<int> received;
    for (;;) {
        auto message = receiver.try_receive();
        if (message) {
            received.push_back(*message);
        } else if (message.error() == ReceiveError::Disconnected) {
            break;
        } else {
            // Empty means the producer is still sending, so the loop yields and polls again.
            std::this_thread::yield();
        }
    }
    producer.join();

    ASSERT_EQ(received.size(), static_cast<size_t>(count));
    for (int value = 0; value < count; ++value)
        ASSERT_EQ(received[static_cast<size_t>(value)], value);
}
