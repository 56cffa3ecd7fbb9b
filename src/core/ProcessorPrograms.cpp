#include "core/PluginProcessor.h"
#include "core/Presets.h"

// Host programs: the factory presets by number.

namespace
{
    bool onMessageThread()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }
}

int SKLDProcessor::getNumPrograms() { return (int) SKLDPresets::all().size(); }

int SKLDProcessor::getCurrentProgram() { return currentProgram.load(); }

void SKLDProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumPrograms()))
        return;

    if (onMessageThread())
    {
        loadProgram (index);
        return;
    }

    // Another thread: only the parameters (atomics) and the program number change here;
    // the gestures this causes record nothing, being off the message thread. The preset
    // name and the undo bookkeeping belong to the message thread and change there.
    currentProgram = index;
    SKLDPresets::apply (SKLDPresets::all()[(size_t) index], apvts);
    requestHostSync();

    juce::MessageManager::callAsync ([self = juce::WeakReference<SKLDProcessor> (this), index] {
        if (auto* p = self.get(); p != nullptr && p->currentProgram.load() == index)
        {
            p->userPresetName.clear();
            p->undo.dropStaleFuture();
        }
    });
}

const juce::String SKLDProcessor::getProgramName (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumPrograms()))
        return {};

    return SKLDPresets::all()[(size_t) index].name;
}

void SKLDProcessor::changeProgramName (int, const juce::String&) {}

void SKLDProcessor::resetToDefaults()
{
    loadProgram (0);
}

void SKLDProcessor::loadProgram (int index)
{
    // One undo step: the state before the program, with its program number or preset name.
    undo.checkpoint();
    const skld::UndoHistory::ScopedSuppress quiet (undo);
    currentProgram = index;
    userPresetName.clear();
    SKLDPresets::apply (SKLDPresets::all()[(size_t) index], apvts);
    requestHostSync();
}
