#include "core/MidiLearnManager.h"

MidiLearnManager::MidiLearnManager (juce::AudioProcessorValueTreeState& state) : apvts (state) {}

void MidiLearnManager::processMidi (const juce::MidiBuffer&) {}

void MidiLearnManager::startLearn() {}
void MidiLearnManager::completeLearn (const juce::String&) {}
void MidiLearnManager::cancel() {}
void MidiLearnManager::removeMapping (const juce::String&) {}
void MidiLearnManager::clearAllMappings() {}

bool MidiLearnManager::getMappingFor (const juce::String& paramId, int& cc, int& channel) const
{
    for (const auto& m : mappings)
        if (m.paramId == paramId)
        {
            cc = m.cc;
            channel = m.channel;
            return true;
        }
    return false;
}

void MidiLearnManager::saveToState() {}
void MidiLearnManager::restoreFromState() { mappings.clear(); }
