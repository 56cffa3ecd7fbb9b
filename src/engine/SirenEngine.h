#pragma once

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include "engine/DubLoop.h"
#include "engine/LoudnessFollower.h"
#include "engine/OnePoleHighPass.h"
#include "engine/PeakCompressor.h"
#include "engine/SendStage.h"
#include "engine/SirenTypes.h"
#include "engine/SirenVoice.h"

namespace skld::voicing
{
    // Trims the siren level per echo time (indexed like echoTimes), in proportion to the send.
    inline constexpr float echoTimeTrimDb[numEchoTimes] = { -1.6f, -1.82f, -1.11f, -0.74f, 0.0f, 0.73f };
}

// The sound of the plug-in: plays the siren voice from FIRE and from MIDI notes, sends it
// through the driven send into the tape echo loop, adds the spring return, follows the
// track's loudness, limits the result and adds it over the host's signal, with input and
// output gain and a bypass crossfade. Everything on the block path runs on the audio thread
// without allocating or locking; all memory is sized in prepare.
class SirenEngine
{
public:
    SirenEngine();

    // Published for the editor's meters: peaks are raised here and taken (exchanged with 0)
    // by the editor; the flags and the pitch are stored once per sub-block.
    std::atomic<float> inPeak[2] { { 0.0f }, { 0.0f } };
    std::atomic<float> outPeak[2] { { 0.0f }, { 0.0f } };
    std::atomic<float> wetPeak { 0.0f };
    std::atomic<bool> gateOn { false };
    std::atomic<bool> noteActive { false };
    std::atomic<float> pitchHz { 700.0f };

    // Set by releaseAll and reset: a FIRE still on stays silent until it has been off for a
    // block. The processor clears it on the audio thread when the host transport starts.
    bool fireBlocked = false;

    void prepare (double newSampleRate, int newMaxBlock, int newChannels);
    void reset();
    void releaseAll() noexcept;
    void process (juce::AudioBuffer<float>& buffer, const SirenSettings&, const SirenNote* notes, int count) noexcept;

    // The note in charge: the latched note, else the newest held one, else -1.
    int activeNote() const noexcept;
    int activeVelocity() const noexcept;

    // Laws of a settings record, usable from any thread.
    static double echoMs (const SirenSettings&) noexcept;           // echo time, 5..4000 ms
    static double cyclesPerSecond (const SirenSettings&) noexcept;  // LFO rate in Hz
    static double tailSeconds (const SirenSettings&) noexcept;      // tail for the host
    static float feedbackFor (float echo) noexcept;                 // loop gain per pass
    static float echoReturnFor (float feedback) noexcept;           // level of the echo return
    static float sirenLevel (const SirenSettings&) noexcept;        // gain on the dry voice

private:
    void runBlock (juce::AudioBuffer<float>& buffer, const SirenSettings&, const SirenNote* notes, int count, int start) noexcept;
    void handle (const SirenNote&, bool latch) noexcept;
    void updateGate (bool fire) noexcept;
    void follow (const juce::AudioBuffer<float>& buffer, int chans, int samples) noexcept;
    void removeHeld (int note) noexcept;

    double sampleRate = 48000.0;
    int channels = 2;
    int maxBlock = 512;

    skld::SirenVoice voice;

    skld::DubLoop loop;
    skld::SendDrive drive;
    skld::SpringReturn springReturn;

    skld::OnePoleHighPass wetHighPass;
    skld::PeakCompressor limiter;
    juce::SmoothedValue<float> inputGain, outputGain;

    juce::SmoothedValue<float> bypassMix { 1.0f };
    juce::SmoothedValue<float> sirenGain, sendLevel, feedback, echoReturn;

    juce::AudioBuffer<float> dryBuffer, voiceBuffer, sendBuffer, wetBuffer, feedbackBuffer, followBuffer;

    static constexpr int maxHeld = 16;
    int heldNotes[maxHeld] {};
    int heldVelocities[maxHeld] {};
    int heldCount = 0;
    int latchedNote = -1;
    int latchedVelocity = 100;
    bool lastLatch = false;
    bool gateWanted = false;
    int soundingNote = -1;

    // The block's level targets, worked out again only when a setting they read changes:
    // they take several powers, and settings seldom change from one block to the next.
    struct Levels
    {
        float mix, spring, echo, inputDb, outputDb;
        int shape, echoTime;
        float siren, input, output;
    };
    Levels levels {};
    bool levelsKnown = false;
    void updateLevels (const SirenSettings&) noexcept;

    bool asleep = true;
    bool snapPending = true;
    bool loopSilent = true;
    int silentSamples = 0;

    skld::LoudnessFollower follower;
};
