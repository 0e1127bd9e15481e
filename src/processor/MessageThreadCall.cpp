#include "processor/MessageThreadCall.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace
{
// Who does the work, decided once under the mutex: the message thread claims it, or the caller,
// tired of waiting, abandons the posted message (which then does nothing when it finally runs).
struct Handover
{
    enum class Stage { pending, claimed, abandoned, finished };

    std::mutex mutex;
    std::condition_variable finishedCondition;
    Stage stage = Stage::pending;
};

// Set while a message abandoned by a caller still waits in the queue: the loop is not turning, so
// the next caller need not wait for it either. Cleared (under the handover's mutex) when that
// message is finally dispatched.
std::atomic<bool> messageLoopStalled { false };
} // namespace

void MessageThreadCall::run (const std::function<void()>& work, juce::Thread::ThreadID audioThread, int patienceMs)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread()
        || messageManager->currentThreadHasLockedMessageManager()
        || juce::Thread::getCurrentThreadId() == audioThread || messageLoopStalled)
    {
        work();
        return;
    }

    auto handover = std::make_shared<Handover>();
    const auto* job = &work; // only followed once claimed, while this call is still waiting

    const auto posted = juce::MessageManager::callAsync ([handover, job]
    {
        {
            const std::lock_guard lock (handover->mutex);
            messageLoopStalled = false;
            if (handover->stage != Handover::Stage::pending)
                return;
            handover->stage = Handover::Stage::claimed;
        }

        (*job)();

        {
            const std::lock_guard lock (handover->mutex);
            handover->stage = Handover::Stage::finished;
        }
        handover->finishedCondition.notify_all();
    });

    if (posted)
    {
        std::unique_lock lock (handover->mutex);
        const auto isFinished = [&] { return handover->stage == Handover::Stage::finished; };

        if (handover->finishedCondition.wait_for (lock, std::chrono::milliseconds (patienceMs), isFinished))
            return;

        if (handover->stage == Handover::Stage::claimed)
        {
            handover->finishedCondition.wait (lock, isFinished);
            return;
        }

        handover->stage = Handover::Stage::abandoned;
        messageLoopStalled = true;
    }

    work();
}
