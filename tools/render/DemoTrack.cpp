/*
 * Builds the whole track up front as a list of short voices, then synthesises them on demand. The
 * constructor places every drum hit and bass note at a sample position and sorts the list by
 * start. render() walks the voices that touch the current block and calls step() for each of their
 * samples, adding the results together. Oscillator phase, noise generator and filter memory live
 * in the voice itself, so blocks must be rendered in order, and the block size does not change the
 * sound.
 */
#include "DemoTrack.h"
#include <algorithm>
#include <cmath>

namespace skld::render
{
    namespace
    {
        constexpr double twoPi = 6.283185307179586;
    }

    DemoTrack::DemoTrack (double sr, double bpm, int bars) : sampleRate (sr)
    {
        // At 120 BPM and 48000 Hz a beat is 24000 samples, so six bars come to 24000 * 4 * 6 =
        // 576000 samples.
        const auto beat = 60.0 / bpm * sampleRate; // samples per quarter note
        total = (juce::int64) std::ceil (beat * 4.0 * bars);

        static const double bassNotes[4] = { 55.0, 55.0, 65.41, 49.0 }; // A1 A1 C2 G1, one per bar
        const auto add = [this] (Voice::Kind kind, juce::int64 start, double seconds) -> Voice& {
            Voice v;
            v.kind = kind;
            v.start = start;
            v.length = (juce::int64) (seconds * sampleRate);
            // Seeded from the voice's index, so each voice has its own noise and every run repeats
            // it.
            v.random.setSeed (0x5eed + (juce::int64) voices.size());
            voices.push_back (v);
            // The reference holds only until the next voice is added, since the vector may then
            // move its contents.
            return voices.back();
        };
        const auto addNoise = [&] (juce::int64 start, double seconds, double decay, float level, bool bright) {
            auto& v = add (Voice::noise, start, seconds);
            v.decay = decay;
            v.level = level;
            v.bright = bright;
        };

        for (int b = 0; b < bars * 4; ++b)
        {
            const auto at = (juce::int64) std::round (b * beat);
            const auto offBeat = at + (juce::int64) (beat * 0.5);
            add (Voice::kick, at, 0.35);
            if (b % 2 == 1)
                addNoise (at, 0.2, 18.0, 0.35f, false); // snare on 2 and 4
            addNoise (offBeat, 0.05, 60.0, 0.18f, true); // off-beat hat
            // The note lasts 0.45 of a beat and so ends before the next beat. The pitch changes
            // every four beats and starts over after four bars.
            add (Voice::bass, offBeat, beat * 0.45 / sampleRate).freq = bassNotes[(b / 4) % 4];
        }

        // render() stops at the first voice that starts at or after the block's end, so it relies
        // on this order.
        std::stable_sort (voices.begin(), voices.end(), [] (const Voice& a, const Voice& b) { return a.start < b.start; });
    }

    std::pair<float, float> DemoTrack::step (Voice& v, juce::int64 i) const
    {
        const auto t = (double) i / sampleRate;

        switch (v.kind)
        {
            case Voice::kick:
            {
                // The pitch falls from 120 Hz towards 45 Hz. Adding up the phase keeps the sweep
                // free of jumps.
                const auto freq = 45.0 + 75.0 * std::exp (-t * 30.0);
                v.phase += twoPi * freq / sampleRate;
                const auto s = (float) (0.55 * std::sin (v.phase) * std::exp (-t * 9.0));
                return { s, s };
            }
            case Voice::noise:
            {
                const auto noise = v.random.nextFloat() * 2.0f - 1.0f;
                const auto shaped = v.bright ? noise - v.last : 0.5f * (noise + v.last); // crude high or low pass
                v.last = noise;
                const auto s = v.level * shaped * (float) std::exp (-t * v.decay);
                return { s, v.bright ? 0.8f * s : s };
            }
            case Voice::bass:
            default:
            {
                v.phase += v.freq / sampleRate;
                // Counted in cycles and wrapped to 0..1, unlike the kick's phase, which is in
                // radians.
                v.phase -= std::floor (v.phase);
                // The attack rises over 5 ms, since t * 200 reaches 1 at 0.005 s.
                const auto env = std::min (1.0, t * 200.0) * std::exp (-t * 2.5);
                const auto s = (float) (0.22 * env * (std::sin (twoPi * v.phase) + 0.3 * std::sin (2.0 * twoPi * v.phase)));
                return { s, s };
            }
        }
    }

    void DemoTrack::render (juce::AudioBuffer<float>& out, int numSamples)
    {
        out.clear (0, numSamples);
        const auto end = position + numSamples;

        // Voices play in order of start; each one runs sample by sample from its start,
        // so its state carries over from block to block.
        for (size_t n = firstPending; n < voices.size() && voices[n].start < end; ++n)
        {
            auto& v = voices[n];
            // A voice begun in an earlier block resumes at the block's first sample. For one that
            // has already ended, the range is empty.
            const auto from = std::max (position, v.start);
            const auto to = std::min ({ end, v.start + v.length, total });

            for (auto s = from; s < to; ++s)
            {
                const auto [left, right] = step (v, s - v.start);
                out.addSample (0, (int) (s - position), left);
                if (out.getNumChannels() > 1)
                    out.addSample (1, (int) (s - position), right);
            }
        }

        // Voices that ended before the next block are done.
        while (firstPending < voices.size() && voices[firstPending].start + voices[firstPending].length <= end)
            ++firstPending;

        // Only the front of the list is dropped, so a voice that ended early can wait behind a
        // longer one: a hat may be over while the kick before it still sounds.
        position = end;
    }
}
