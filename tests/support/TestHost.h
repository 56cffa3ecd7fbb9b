#pragma once

#include <optional>
#include <vector>
#include <juce_audio_processors/juce_audio_processors.h>

// A small stand-in for a host, shared by the test suites.
//
//   SKLDProcessor p;
//   skld::test::TestHost host (p);
//   host.playHead.bpm = 140.0; host.playHead.playing = true;
//   host.prepare (48000.0, 512, 2);                 // negotiates mono or stereo, prepares
//   juce::AudioBuffer<float> audio (2, 48000);
//   host.run (audio, 256, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });
//   skld::test::pumpMessages (100);                 // let timers fire
//
// Every processBlock call runs with the real-time guard armed (see RealtimeGuard.h); a
// heap allocation or lock inside it fails the current test with the call's name.
namespace skld::test
{
    // A play head whose tempo and play state the test sets.
    class PlayHead : public juce::AudioPlayHead
    {
    public:
        std::optional<double> bpm { 120.0 }; // nullopt: a position without tempo
        bool playing = false;
        bool hasPosition = true;              // false: getPosition returns nothing

        juce::Optional<PositionInfo> getPosition() const override;
    };

    struct TimedMidi
    {
        int sample;             // position in the buffer handed to run()
        juce::MidiMessage message;
    };

    class TestHost
    {
    public:
        explicit TestHost (juce::AudioProcessor& processorToDrive);
        ~TestHost();

        PlayHead playHead;

        // Whether the processor sees the play head (false: getPlayHead returns null).
        void attachPlayHead (bool attached);

        // Sets the main buses to `channels` in and out (1 or 2 are what the plug-in
        // accepts) and prepares. Returns false when the layout is refused.
        bool prepare (double sampleRate, int maxBlock, int channels = 2);

        // Runs `audio` in place through processBlock in host blocks of `hostBlock` samples
        // (the last may be shorter); each event goes into the block holding its sample.
        void run (juce::AudioBuffer<float>& audio, int hostBlock, const std::vector<TimedMidi>& midi = {});

        // One processBlock call on `block` with `midi`, guarded.
        void process (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi);

        bool checkRealtime = true; // arm the real-time guard around each processBlock
        long violations = 0;        // real-time violations seen so far

        juce::AudioProcessor& processor;

    private:
        juce::MidiBuffer blockMidi;
    };

    // Dispatches pending messages (timers, async calls) for about `milliseconds`.
    void pumpMessages (int milliseconds);

    // Host state round trip through the processor's own state functions.
    juce::MemoryBlock saveState (juce::AudioProcessor& processor);
    void loadState (juce::AudioProcessor& processor, const juce::MemoryBlock& state);

    // Sets a parameter by id to a plain value (in its own units) with host notification.
    void setPlain (juce::AudioProcessor& processor, const juce::String& id, float plainValue);
    // The plain value of a parameter by id.
    float getPlain (juce::AudioProcessor& processor, const juce::String& id);
    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id);
}
