#include "core/PluginProcessor.h"

// Telling the host every parameter's value after a bulk change.
//
// A host hears of a parameter change only through the format wrapper, and the wrappers
// pass on nothing changed while they handle the host's own call (the VST3 program
// parameter, a state load) and, for VST3, nothing changed off the plug-in's message thread
// until the next audio block. So after such a change the values are announced once more
// from the message thread, outside any host call.

void SKLDProcessor::requestHostSync()
{
    // Several changes in a row make one announcement.
    if (! hostSyncPending.exchange (true))
        juce::MessageManager::callAsync ([self = juce::WeakReference<SKLDProcessor> (this)] {
            if (auto* p = self.get())
                p->syncHost();
        });
}

void SKLDProcessor::syncHost()
{
    // Never half-way through a change running on a host thread: that change asks for an
    // announcement of its own when it is done, and this one waits its turn.
    if (bulkChangesRunning.load() > 0)
    {
        juce::MessageManager::callAsync ([self = juce::WeakReference<SKLDProcessor> (this)] {
            if (auto* p = self.get())
                p->syncHost();
        });
        return;
    }

    hostSyncPending = false;

    // The program number first (VST3 shows it as a parameter of its own).
    updateHostDisplay (ChangeDetails().withProgramChanged (true));

    // The same values again: nothing for the undo history to record.
    const skld::UndoHistory::ScopedSuppress quiet (undo);
    auto* fire = apvts.getParameter ("fire");

    for (auto* p : getParameters())
    {
        // A gesture held on FIRE (the editor's key) stays the only one on it.
        if (p == fire && fireGesture.isOpen())
            continue;

        p->beginChangeGesture();
        p->sendValueChangedMessageToListeners (p->getValue());
        p->endChangeGesture();
    }
}
