#include "core/PluginProcessor.h"

juce::String SKLDProcessor::presetTag() const
{
    if (userPresetName.isEmpty())
        return "program:" + juce::String (currentProgram);
    return "user:" + userPresetName;
}

void SKLDProcessor::applyPresetTag (const juce::String& tag)
{
    if (tag.startsWith ("user:"))
    {
        userPresetName = tag.fromFirstOccurrenceOf ("user:", false, false);
    }
    else if (tag.startsWith ("program:"))
    {
        userPresetName.clear();
        const auto p = tag.fromFirstOccurrenceOf ("program:", false, false).getIntValue();
        currentProgram = p >= 0 && p < getNumPrograms() ? p : 0;
    }
}

void SKLDProcessor::selectCompareSlot (Slot slot)
{
    if (slot == currentSlot)
        return;

    const auto live = undo.capture();
    skld::Snapshot target;
    {
        const juce::ScopedLock sl (compareLock);
        target = otherSlot.empty() ? live : otherSlot;
        otherSlot = live;
        currentSlot = slot;
    }
    std::swap (undo.stacks, otherStacks);

    ++undo.suppress;
    const auto lower = juce::ScopeGuard { [this] { --undo.suppress; } };
    undo.apply (target);
}

void SKLDProcessor::copyAToB()
{
    const auto live = undo.capture();
    const juce::ScopedLock sl (compareLock);
    otherSlot = live;
}

skld::Snapshot SKLDProcessor::getOtherSlot() const
{
    const juce::ScopedLock sl (compareLock);
    return otherSlot;
}
