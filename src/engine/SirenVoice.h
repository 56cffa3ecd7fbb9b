#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "core/Voicing.h"
#include "engine/ToneOsc.h"

namespace skld
{
    // One monophonic siren voice: a tone swept below its top pitch by a shaped LFO, under a
    // short attack/release envelope. The top pitch is the PITCH setting (hz 0) or a MIDI note.
    class SirenVoice
    {
    public:
        SirenVoice();

        void prepare (double newSampleRate);
        void reset() noexcept;

        // Once per sub-block: PITCH, SWEEP, the sweep shape and the LFO rate before velocity.
        void set (double pitchHz, float sweepSt, voicing::Shape shape, double lfoHz) noexcept;

        // Opens the gate (or restarts the sweep while sounding) at hz; 0 plays the PITCH setting.
        void gateOn (double hz, double rateMul) noexcept;
        // Moves to another pitch at once while sounding; 0 returns to the PITCH setting.
        void glideTo (double hz, double rateMul) noexcept;
        void gateOff() noexcept;

        // Renders n samples, overwriting out.
        void process (float* out, int n) noexcept;

        bool isGateOpen() const noexcept { return gate; }
        bool isIdle() const noexcept { return ! envelope.isActive(); }
        double getCurrentHz() const noexcept { return currentHz; }

    private:
        template <int sweepShape>
        void render (float* out, int n, double inc) noexcept;

        ToneOsc osc;
        juce::ADSR envelope;
        juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> frequency { 1.0 };
        juce::SmoothedValue<float> sweep { 0.0f };
        double sampleRate = 48000.0;
        double lfoPhase = 0.0;
        double lfoHz = 0.5;
        double rateMul = 1.0;
        double noteHz = 0.0;
        double knobHz = 440.0;
        double currentHz = 440.0;
        int shape = voicing::Wail;
        bool gate = false;
    };
}
