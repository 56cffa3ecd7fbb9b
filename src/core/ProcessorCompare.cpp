#include "core/PluginProcessor.h"
#include "core/SafeXml.h"

// A/B compare and the preset tag that snapshots carry.

juce::String SKLDProcessor::presetTag() const
{
    if (userPresetName.isEmpty())
        return "program:" + juce::String (currentProgram.load());

    return "user:" + userPresetName;
}

void SKLDProcessor::applyPresetTag (const juce::String& tag)
{
    static const juce::String user ("user:"), program ("program:");
    ++presetChanges;

    if (tag.startsWith (user))
    {
        userPresetName = tag.substring (user.length());
    }
    else if (tag.startsWith (program))
    {
        // Tags come from stored states too: the number is read without overflow.
        const auto p = skld::safexml::intValue (tag.substring (program.length()));
        userPresetName.clear();
        currentProgram = juce::isPositiveAndBelow (p, getNumPrograms()) ? p : 0;
    }
}

void SKLDProcessor::applyPendingUndoClear()
{
    undo.applyPendingClear();

    if (otherStacksClearPending.exchange (false))
        otherStacks = {};
}

void SKLDProcessor::selectCompareSlot (Slot slot)
{
    if (slot == currentSlot)
        return;

    applyPendingUndoClear();

    const auto live = undo.capture();
    skld::Snapshot target;

    {
        const juce::ScopedLock sl (compareLock);
        // A slot used for the first time starts as a copy of the live settings.
        target = otherSlot.empty() ? live : otherSlot;
        otherSlot = live;
        currentSlot = slot;
    }

    std::swap (undo.stacks, otherStacks);

    const skld::UndoHistory::ScopedSuppress quiet (undo);
    undo.apply (target);
}

void SKLDProcessor::copyAToB()
{
    applyPendingUndoClear();
    const auto live = undo.capture();

    if (currentSlot == Slot::B)
    {
        skld::Snapshot a;

        {
            const juce::ScopedLock sl (compareLock);
            a = otherSlot;
        }

        if (a.empty() || a == live)
            return;

        // B takes A's settings as one step of B's own history.
        undo.checkpoint();
        const skld::UndoHistory::ScopedSuppress quiet (undo);
        undo.apply (a);
        return;
    }

    skld::Snapshot old;

    {
        const juce::ScopedLock sl (compareLock);
        old = otherSlot;
        otherSlot = live;
    }

    // B's history gets its previous settings as an undo step, so the user can go back to
    // them after selecting B.
    auto& bUndo = otherStacks.undo;

    if (! old.empty() && old != live)
    {
        bUndo.push_back (std::move (old));

        if ((int) bUndo.size() > undo.capacity)
            bUndo.erase (bUndo.begin());
    }

    otherStacks.redo.clear();
    otherStacks.current = live;
}

skld::Snapshot SKLDProcessor::getOtherSlot() const
{
    const juce::ScopedLock sl (compareLock);
    return otherSlot;
}
