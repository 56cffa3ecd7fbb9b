#pragma once

#include <atomic>
#include <functional>
#include <vector>
#include <juce_audio_processors/juce_audio_processors.h>

// Minimal MIDI-learn manager: the interface the processor and editor use. It maps no
// controllers yet (the full manager with its lookup table, queue and timer replaces it).
class MidiLearnManager
{
public:
    enum class State : int { idle = 0, listening = 1, heard = 2, assigned = 3 };

    struct Mapping
    {
        int cc = -1;
        int channel = -1;
        juce::String paramId;
    };

    explicit MidiLearnManager (juce::AudioProcessorValueTreeState& state);

    std::function<void()> onChange;
    std::atomic<State> uiState { State::idle };

    // Audio thread: looks at the controller messages of a block.
    void processMidi (const juce::MidiBuffer& midi);

    void startLearn();
    void completeLearn (const juce::String& paramId);
    void cancel();
    void removeMapping (const juce::String& paramId);
    void clearAllMappings();
    bool getMappingFor (const juce::String& paramId, int& cc, int& channel) const;
    void saveToState();
    void restoreFromState();

private:
    juce::AudioProcessorValueTreeState& apvts;
    std::vector<Mapping> mappings;
};
