#include "core/PluginProcessor.h"

// Telling the host every parameter's value after a bulk change made on the message thread
// (compare, undo and redo, preset files, Reset to default, a program or state the host
// sets there): the wrappers pass on nothing changed while they handle a host's own call,
// so the values are announced once more from the message loop, outside any host call.
//
// A change made on a host's own thread is not announced later: an announcement from the
// message thread would reach the host after its own newer writes and undo them. The
// wrappers carry such changes themselves: the VST3 wrapper has the host read every value
// again before the host's call returns (a state, the program parameter), and the LV2
// wrapper passes every change on at its next run.

void SKLDProcessor::requestHostSync()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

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
