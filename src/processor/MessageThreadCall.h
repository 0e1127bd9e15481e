#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Saving and loading the state may be called from any host thread, while the window, presets and
// the undo history change the same parameter tree on the message thread. Such work is handed to
// the message thread and waited for. If the message thread does not take it up within `patienceMs`
// (a plug-in whose host drives no event loop for it, or a host whose main thread is itself waiting
// for the caller), it runs on the calling thread instead: a late save beats a host that hangs. Until
// the message thread turns again, later calls then run at once without waiting.
// Calls on the message thread, from `audioThread`, or while holding the message manager's lock
// run at once.
namespace MessageThreadCall
{
void run (const std::function<void()>& work, juce::Thread::ThreadID audioThread, int patienceMs = 250);
}
