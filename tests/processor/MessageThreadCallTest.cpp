#include "processor/MessageThreadCall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
void turnMessageLoopUntil (const std::atomic<bool>& done)
{
    for (int i = 0; i < 2000 && ! done; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

struct Sighting
{
    std::atomic<int> runs { 0 };
    std::atomic<bool> onMessageThread { false };
    std::atomic<juce::Thread::ThreadID> thread { nullptr };

    std::function<void()> work()
    {
        return [this]
        {
            ++runs;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            thread = juce::Thread::getCurrentThreadId();
        };
    }
};
} // namespace

TEST (MessageThreadCall, AnotherThreadsWorkRunsOnTheMessageThreadWhileItTurns)
{
    Sighting seen;
    std::atomic<bool> done { false };
    std::thread caller ([&] { MessageThreadCall::run (seen.work(), nullptr, 600000); done = true; });
    turnMessageLoopUntil (done);
    caller.join();

    EXPECT_EQ (seen.runs.load(), 1);
    EXPECT_TRUE (seen.onMessageThread.load());
}

TEST (MessageThreadCall, RunsWhereCalledWhenTheMessageThreadIsNotTurning)
{
    // The message thread is busy joining the caller, as a host's main thread may wait for its own
    // worker: the call must not wait for it for ever.
    Sighting seen;
    juce::Thread::ThreadID callerId = nullptr;
    std::thread caller ([&] { callerId = juce::Thread::getCurrentThreadId(); MessageThreadCall::run (seen.work(), nullptr, 50); });
    caller.join();

    EXPECT_EQ (seen.runs.load(), 1);
    EXPECT_FALSE (seen.onMessageThread.load());
    EXPECT_EQ (seen.thread.load(), callerId);

    // While that message waits in the queue the loop is known to be still, so the next call does
    // not wait at all (with this patience, one that did would hang the test).
    Sighting next;
    std::thread again ([&] { MessageThreadCall::run (next.work(), nullptr, 600000); });
    again.join();
    EXPECT_EQ (next.runs.load(), 1);
    EXPECT_FALSE (next.onMessageThread.load());

    // The posted message turns up later and does nothing; from then on the message thread is
    // trusted again.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (seen.runs.load(), 1);

    Sighting afterwards;
    std::atomic<bool> done { false };
    std::thread third ([&] { MessageThreadCall::run (afterwards.work(), nullptr, 600000); done = true; });
    turnMessageLoopUntil (done);
    third.join();
    EXPECT_TRUE (afterwards.onMessageThread.load());
}

TEST (MessageThreadCall, RunsAtOnceOnTheMessageThreadAndTheAudioThread)
{
    Sighting onMessage;
    MessageThreadCall::run (onMessage.work(), nullptr, 600000);
    EXPECT_EQ (onMessage.runs.load(), 1);
    EXPECT_TRUE (onMessage.onMessageThread.load());

    // Nothing turns the message loop here: a call that waited would hang the test.
    Sighting onAudio;
    std::thread audio ([&] { MessageThreadCall::run (onAudio.work(), juce::Thread::getCurrentThreadId(), 600000); });
    audio.join();
    EXPECT_EQ (onAudio.runs.load(), 1);
    EXPECT_FALSE (onAudio.onMessageThread.load());

    Sighting underLock;
    std::atomic<bool> done { false };
    std::thread locked ([&]
    {
        const juce::MessageManagerLock lock;
        MessageThreadCall::run (underLock.work(), nullptr, 600000);
        done = true;
    });
    turnMessageLoopUntil (done);
    locked.join();
    EXPECT_EQ (underLock.runs.load(), 1);
    EXPECT_FALSE (underLock.onMessageThread.load());
}
