#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// MIDI learn: ties a controller (a CC number on one channel) to a parameter.
//
// Three sides meet here. The audio thread calls processMidi for every block; it looks
// controllers up in a table of atomic parameter pointers and queues their values, or, while
// a learn is listening, notes the first controller it hears. A 60 Hz timer on the message
// thread applies the queued values to the parameters (so the host is only ever notified from
// the message thread) and advances the learn. The editor starts, completes, cancels and
// removes learns and reads uiState.
//
// The mappings live in the parameter tree as a MIDI_MAPPINGS child, so they travel with the
// host state. Every write of that child, and every read of it, is done under the tree lock
// the processor hands in, which its state saving takes too. The mappings themselves are
// guarded by the manager's own lock, since a host may restore them from its own thread.
class MidiLearnManager : private juce::Timer
{
public:
    struct Mapping
    {
        int cc = -1;      // controller number 0..127
        int channel = -1; // MIDI channel 1..16
        juce::String paramId;
    };

    enum class State : int
    {
        idle = 0,      // no learn going on
        listening = 1, // waiting for a controller
        heard = 2,     // a controller was heard: the editor is to complete the learn
        assigned = 3   // the last learn completed
    };

    static constexpr int numChannels = 16;
    static constexpr int numControllers = 128;
    static constexpr int queueCapacity = 512;

    // treeLock guards the parameter tree against the host's state saving on other threads;
    // without one the manager uses a lock of its own.
    explicit MidiLearnManager (juce::AudioProcessorValueTreeState& apvts,
                               juce::CriticalSection* treeLock = nullptr);
    ~MidiLearnManager() override;

    // Audio thread: reads the controller messages of one block. No allocation, no lock.
    void processMidi (const juce::MidiBuffer& midi) noexcept;

    // Message thread.
    void startLearn();
    void completeLearn (const juce::String& paramId);
    void cancel();
    void removeMapping (const juce::String& paramId);
    void clearAllMappings();
    bool getMappingFor (const juce::String& paramId, int& cc, int& channel) const;
    std::vector<Mapping> getMappings() const;

    void saveToState();
    void restoreFromState();

    // Any thread but the audio thread: replaces the parameter tree with `replaceTree` and
    // reads the mappings back from it as one step, so no mapping change made meanwhile on
    // the message thread can come between the tree and the table.
    template <typename ReplaceTree>
    void restoreAfter (ReplaceTree&& replaceTree)
    {
        const juce::ScopedLock sl (guard);
        replaceTree();
        restoreFromState();
    }

    State getState() const noexcept { return uiState.load(); }

    // Called on the message thread whenever the learn state changes.
    std::function<void()> onChange;

    // The state the editor shows.
    std::atomic<State> uiState { State::idle };

    static const juce::Identifier mappingsType, mapType, ccProperty, channelProperty, paramProperty;

private:
    friend struct MidiLearnManagerTestAccess;

    struct Pending
    {
        juce::RangedAudioParameter* param = nullptr;
        float normValue = 0.0f;
    };

    void timerCallback() override;
    void applyPending();
    void setState (State);
    void rebuildTable();
    void forget (const juce::String& paramId, int cc, int channel);

    juce::AudioProcessorValueTreeState& apvts;

    // Guards the mappings and the table's rebuilding: a host may restore a state (and so the
    // mappings) on its own thread while the editor learns on the message thread. Taken
    // before the tree lock, never on the audio thread.
    mutable juce::CriticalSection guard;
    juce::CriticalSection ownLock;
    juce::CriticalSection& treeLock;

    std::vector<Mapping> mappings; // under guard

    std::array<std::array<std::atomic<juce::RangedAudioParameter*>, numControllers>, numChannels> table {};

    // AbstractFifo keeps one slot free to tell full from empty: one more slot holds 512 values.
    juce::AbstractFifo fifo { queueCapacity + 1 };
    std::array<Pending, queueCapacity + 1> pending {};

    std::atomic<bool> ccHeard { false };
    std::atomic<int> heardCc { -1 }, heardChannel { -1 };
    std::atomic<State> audioState { State::idle };

    int learnedCc = -1, learnedChannel = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnManager)
};
