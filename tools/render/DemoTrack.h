#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <utility>
#include <vector>

namespace skld::render
{
    inline constexpr int demoBars = 6;        // 12 s at 120 BPM
    inline constexpr int demoFireFromBar = 1; // FIRE held over bars 2 to 4
    inline constexpr int demoFireBars = 3;

    // The embedded default input: a generated rhythmic test track (kick, snare, hats and a
    // bass line) of `bars` bars of 4/4 at `bpm`, stereo, deterministic. Rendered block by
    // block from the start, so memory stays the same whatever its length.
    class DemoTrack
    {
    public:
        DemoTrack (double sampleRate, double bpm, int bars);

        juce::int64 length() const noexcept { return total; }

        // The next `numSamples` samples into channels 0 and 1 of `out` (replacing what is
        // there); silence after the end.
        void render (juce::AudioBuffer<float>& out, int numSamples);

    private:
        struct Voice
        {
            enum Kind { kick, noise, bass } kind = kick;
            juce::int64 start = 0, length = 0;
            double freq = 0.0, decay = 0.0, phase = 0.0;
            float level = 0.0f, last = 0.0f;
            bool bright = false;
            juce::Random random;
        };

        // The voice's left and right sample `i` samples after its start; advances it.
        std::pair<float, float> step (Voice& v, juce::int64 i) const;

        double sampleRate;
        juce::int64 total = 0, position = 0;
        std::vector<Voice> voices; // by start
        size_t firstPending = 0;
    };
}
