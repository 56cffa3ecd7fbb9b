#include "core/PluginProcessor.h"
#include "core/Presets.h"

// Host programs: the factory presets by number.

int SKLDProcessor::getNumPrograms() { return (int) SKLDPresets::all().size(); }

int SKLDProcessor::getCurrentProgram() { return currentProgram.load(); }

void SKLDProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumPrograms()))
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        loadProgram (index);
        return;
    }

    // Another thread (a format wrapper's): the parameters and the program number change
    // here, before the call returns; the gestures this causes record nothing, being off the
    // message thread. Only the preset name's display and the undo bookkeeping belong to the
    // message thread; that posted work is stale once any later program or preset came
    // first, even one that left the program number as it is.
    const auto change = ++presetChanges;

    {
        const BulkChange running (*this);
        currentProgram = index;
        SKLDPresets::apply (SKLDPresets::all()[(size_t) index], apvts);
    }

    juce::MessageManager::callAsync ([self = juce::WeakReference<SKLDProcessor> (this), change] {
        if (auto* p = self.get(); p != nullptr && p->presetChanges.load() == change)
        {
            p->userPresetName.clear();
            p->undo.dropStaleFuture();
        }
    });

    requestHostSync();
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
    ++presetChanges;
    userPresetName.clear();
    SKLDPresets::apply (SKLDPresets::all()[(size_t) index], apvts);
    requestHostSync();
}
