#include "core/PluginProcessor.h"
#include "core/Presets.h"

int SKLDProcessor::getNumPrograms() { return (int) SKLDPresets::all().size(); }

int SKLDProcessor::getCurrentProgram() { return currentProgram; }

void SKLDProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        undo.checkpoint();

    ++undo.suppress;
    const auto lower = juce::ScopeGuard { [this] { --undo.suppress; } };
    currentProgram = index;
    userPresetName.clear();
    SKLDPresets::apply (SKLDPresets::all()[(size_t) index], apvts);
}

const juce::String SKLDProcessor::getProgramName (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return {};
    return SKLDPresets::all()[(size_t) index].name;
}

void SKLDProcessor::changeProgramName (int, const juce::String&) {}
