#pragma once

#include <array>
#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include "core/MidiLearnManager.h"
#include "core/Parameters.h"
#include "core/UndoHistory.h"
#include "engine/SirenEngine.h"

// The object the host talks to: buses, parameters, programs, state, transport and MIDI,
// and the audio block that hands one settings record per block to the siren engine.
class SKLDProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    enum class Slot : int { A = 0, B = 1 };

    static constexpr int maxNotes = 256;

    // Root attribute of the state tree holding the current factory program.
    inline static const juce::Identifier programProperty { "program" };

    SKLDProcessor();
    ~SKLDProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The engine settings gathered from the parameters and the last block's tempo.
    // Any thread.
    SirenSettings readSettings() const;

    // The editor's "Reset to default": factory program 0 as one undo step.
    void resetToDefaults();

    // Tempo used when the host gives none (clamped to 20..400 BPM).
    void setFallbackTransport (double newBpm);

    // Turns a block's MIDI into at most maxNotes note events in buffer order, offsets
    // clamped into the block; returns the count. Audio thread; allocates nothing.
    static int readNotes (const juce::MidiBuffer& midi, int numSamples, std::array<SirenNote, maxNotes>& events);

    // Compare and undo.
    juce::String presetTag() const;
    void applyPresetTag (const juce::String& tag);
    void selectCompareSlot (Slot slot);
    void copyAToB();
    skld::Snapshot getOtherSlot() const;

    // Host state: the compare part of the state tree.
    juce::ValueTree writeCompare() const;
    void readCompare (const juce::ValueTree& compare);

    // Preset files.
    std::unique_ptr<juce::XmlElement> userPresetXml() const;
    bool loadUserPresetState (const juce::XmlElement& xml, const juce::String& name);

    juce::String userPresetName;

    // Counts the changes of program or preset name: work a program change off the message
    // thread posts there is stale once another change came first.
    std::atomic<unsigned> presetChanges { 0 };

    juce::AudioProcessorValueTreeState apvts;
    SirenEngine engine;

private:
    // Counts the open change gestures of one parameter, so that the fire release never
    // opens a second gesture on top of one the editor or host holds.
    class GestureWatch : private juce::AudioProcessorParameter::Listener
    {
    public:
        explicit GestureWatch (juce::AudioProcessorParameter* parameterToWatch);
        ~GestureWatch() override;
        bool isOpen() const { return open.load() > 0; }

    private:
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override;

        juce::AudioProcessorParameter* parameter;
        std::atomic<int> open { 0 };
    };

    void timerCallback() override;
    void applyFireRelease();
    void readTransport();

    // Hosts may change programs from any thread.
    std::atomic<int> currentProgram { 0 };

    // A program change on the message thread: one undo step, then the preset.
    void loadProgram (int index);

    // After a change the host did not make parameter by parameter (programs, state loads,
    // compare, preset files, undo): the wrappers drop notifications made inside their own
    // callbacks or off the message thread, so every value is told to the host once more from
    // the message thread. Any thread except the audio thread.
    void requestHostSync();
    void syncHost();
    std::atomic<bool> hostSyncPending { false };

    // Counts the bulk changes running on host threads: an announcement never reads the
    // values half-way through one, it waits for the change to finish.
    std::atomic<int> bulkChangesRunning { 0 };
    struct BulkChange
    {
        explicit BulkChange (SKLDProcessor& p) noexcept : processor (p) { ++processor.bulkChangesRunning; }
        ~BulkChange() { --processor.bulkChangesRunning; }
        SKLDProcessor& processor;
        JUCE_DECLARE_NON_COPYABLE (BulkChange)
    };

    // A copy of the parameter tree with every parameter's current value and the program.
    juce::ValueTree copyParameterTree() const;

public:
    // Taken around every write of the MIDI mappings into the state tree and around the copy
    // of the tree for the host, which may ask for the state from another thread. Never
    // taken on the audio thread.
    juce::CriticalSection stateLock;

    skld::UndoHistory undo;
    MidiLearnManager midiLearn;
    std::atomic<Slot> currentSlot { Slot::A }; // written under compareLock; a state load may come from a host thread

private:
    skld::Snapshot otherSlot;
    skld::UndoHistory::Stacks otherStacks;
    std::atomic<bool> otherStacksClearPending { false }; // a state load asked for them to be emptied
    void applyPendingUndoClear();
    juce::CriticalSection compareLock;
    std::array<std::atomic<float>*, SKLDParams::numParams> rawValues {};
    // Asked for by the host wrapper on every block: looked up once.
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    std::atomic<double> bpm { 120.0 };
    std::atomic<double> fallbackBpm { 120.0 };
    bool wasPlaying = false;
    std::atomic<bool> fireReleasePending { false };
    std::array<SirenNote, maxNotes> notes {};
    GestureWatch fireGesture;

    // Work posted to the message thread (programs set on other threads) holds a weak
    // reference and is dropped once the processor is gone.
    JUCE_DECLARE_WEAK_REFERENCEABLE (SKLDProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SKLDProcessor)
};
