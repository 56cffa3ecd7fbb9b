#include "DemoTrack.h"
#include <cmath>

namespace skld::render
{
    namespace
    {
        constexpr double twoPi = 6.283185307179586;

        // Adds one drum or bass event starting at `start` samples.
        void addKick (juce::AudioBuffer<float>& out, int start, double sr)
        {
            double phase = 0.0;
            const auto length = (int) (0.35 * sr);
            for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
            {
                const auto t = i / sr;
                const auto freq = 45.0 + 75.0 * std::exp (-t * 30.0);
                phase += twoPi * freq / sr;
                const auto v = (float) (0.55 * std::sin (phase) * std::exp (-t * 9.0));
                for (int ch = 0; ch < out.getNumChannels(); ++ch)
                    out.addSample (ch, start + i, v);
            }
        }

        void addNoise (juce::AudioBuffer<float>& out, int start, double sr, double seconds, double decay,
                       float level, bool bright, juce::Random& random)
        {
            const auto length = (int) (seconds * sr);
            float last = 0.0f;
            for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
            {
                const auto noise = random.nextFloat() * 2.0f - 1.0f;
                const auto shaped = bright ? noise - last : 0.5f * (noise + last); // crude high or low pass
                last = noise;
                const auto v = level * shaped * (float) std::exp (-(i / sr) * decay);
                out.addSample (0, start + i, v);
                if (out.getNumChannels() > 1)
                    out.addSample (1, start + i, bright ? 0.8f * v : v);
            }
        }

        void addBass (juce::AudioBuffer<float>& out, int start, int length, double sr, double freq)
        {
            double phase = 0.0;
            for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
            {
                phase += freq / sr;
                phase -= std::floor (phase);
                const auto t = i / sr;
                const auto env = std::min (1.0, t * 200.0) * std::exp (-t * 2.5);
                const auto v = (float) (0.22 * env * (std::sin (twoPi * phase) + 0.3 * std::sin (2.0 * twoPi * phase)));
                for (int ch = 0; ch < out.getNumChannels(); ++ch)
                    out.addSample (ch, start + i, v);
            }
        }
    }

    juce::AudioBuffer<float> makeDemoTrack (double sampleRate, double bpm, int bars)
    {
        const auto beat = 60.0 / bpm * sampleRate; // samples per quarter note
        const auto length = (int) std::ceil (beat * 4.0 * bars);
        juce::AudioBuffer<float> out (2, length);
        out.clear();
        juce::Random random (0x5eed);

        static const double bassNotes[4] = { 55.0, 55.0, 65.41, 49.0 }; // A1 A1 C2 G1, one per bar
        for (int b = 0; b < bars * 4; ++b)
        {
            const auto at = (int) std::round (b * beat);
            addKick (out, at, sampleRate);
            if (b % 2 == 1)
                addNoise (out, at, sampleRate, 0.2, 18.0, 0.35f, false, random); // snare on 2 and 4
            addNoise (out, at + (int) (beat * 0.5), sampleRate, 0.05, 60.0, 0.18f, true, random); // off-beat hat
            addBass (out, at + (int) (beat * 0.5), (int) (beat * 0.45), sampleRate, bassNotes[(b / 4) % 4]);
        }
        return out;
    }
}
