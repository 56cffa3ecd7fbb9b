#include "engine/SirenVoice.h"

#include <algorithm>
#include <cmath>
#include "engine/SweepShapes.h"

namespace skld
{
    namespace
    {
        constexpr double rampSeconds = 0.02;

        // NaN and minus infinity come out as lo, plus infinity as hi.
        double clampFinite (double x, double lo, double hi) noexcept
        {
            if (! (x >= lo)) // also a non-finite value
                return lo;
            return x > hi ? hi : x;
        }
    }

    SirenVoice::SirenVoice()
    {
        osc.setSampleRate (sampleRate);
        osc.setFrequency (440.0);
    }

    void SirenVoice::prepare (double newSampleRate)
    {
        sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
        osc.setSampleRate (sampleRate);
        envelope.setSampleRate (sampleRate);
        // The rate is set first because the envelope turns these times into per-sample steps here.
        // With sustain at 1 the decay has no level to fall, leaving a 5 ms attack and a 30 ms
        // release.
        envelope.setParameters ({ 0.005f, 0.001f, 1.0f, 0.03f });
        frequency.reset (sampleRate, rampSeconds);
        frequency.setCurrentAndTargetValue (knobHz);
        sweep.reset (sampleRate, rampSeconds);
        sweep.setCurrentAndTargetValue (12.0f);
        reset();
    }

    void SirenVoice::reset() noexcept
    {
        envelope.reset();
        osc.reset();
        gate = false;
        lfoPhase = 0.0;
        rateMul = 1.0;
        noteHz = 0.0;
        frequency.setCurrentAndTargetValue (knobHz);
        sweep.setCurrentAndTargetValue (sweep.getTargetValue());
    }

    void SirenVoice::set (double pitchHz, float sweepSt, voicing::Shape newShape, double newLfoHz) noexcept
    {
        // The frequency ramp is multiplicative and cannot reach zero; the 55 Hz floor keeps its
        // target positive.
        knobHz = clampFinite (pitchHz, 55.0, 1760.0);
        if (noteHz <= 0.0)
            frequency.setTargetValue (knobHz);
        sweep.setTargetValue (static_cast<float> (clampFinite (sweepSt, 0.0, 24.0)));
        shape = newShape;
        // A zero rate freezes the sweep: after gateOn it stays at phase 0, the top for Wail and
        // Alarm but the bottom for Whoop.
        lfoHz = std::isfinite (newLfoHz) && newLfoHz > 0.0 ? newLfoHz : 0.0;
    }

    void SirenVoice::gateOn (double hz, double newRateMul) noexcept
    {
        if (! envelope.isActive())
            osc.reset(); // a fresh start begins at phase 0; a restart keeps the waveform continuous

        noteHz = hz > 0.0 ? hz : 0.0;
        rateMul = newRateMul;
        frequency.setCurrentAndTargetValue (hz > 0.0 ? hz : knobHz);
        lfoPhase = 0.0;
        gate = true;
        envelope.noteOn();
    }

    void SirenVoice::glideTo (double hz, double newRateMul) noexcept
    {
        noteHz = hz > 0.0 ? hz : 0.0;
        rateMul = newRateMul;
        frequency.setCurrentAndTargetValue (hz > 0.0 ? hz : knobHz);
    }

    void SirenVoice::gateOff() noexcept
    {
        // A repeated call would begin another full release from the already lowered level and
        // stretch the fade.
        if (! gate)
            return;
        gate = false;
        envelope.noteOff();
    }

    template <int sweepShape>
    void SirenVoice::render (float* out, int n, double inc) noexcept
    {
        // A square sweep, a held depth or the top of a shape repeats the exponent sample after
        // sample: the power is then the one just taken.
        double lastExponent = 0.0, lastFactor = 1.0;
        double hz = currentHz;

        constexpr int run = 64;
        double bases[run], exponents[run];

        const auto sweepAt = [&] (int i) {
            const float l = lfoShapeAt (sweepShape, lfoPhase);
            const float s = (l + 1.0f) / 2.0f;
            const double next = lfoPhase + inc;
            lfoPhase = next - std::floor (next);

            bases[i] = frequency.getNextValue();
            const double depth = sweep.getNextValue();

            // 0 at the shape's top, -1 at its bottom: the pitch falls depth semitones below base.
            const double o = s < 0.0f ? -1.0 : std::min (static_cast<double> (s), 1.0) - 1.0;
            exponents[i] = o * depth / 12.0;
        };

        const auto powerAt = [&] (int i) {
            if (exponents[i] != lastExponent)
            {
                lastExponent = exponents[i];
                lastFactor = std::exp2 (lastExponent);
            }
            bases[i] = bases[i] * lastFactor;
        };

        const auto toneAt = [&] (int i, float* to) {
            hz = bases[i];
            const float v = sweepShape == voicing::Whoop ? osc.nextSineAt (hz) : osc.nextSquareAt (hz);
            *to = v * envelope.getNextSample();
        };

        for (int start = 0; start < n; start += run)
        {
            const int m = std::min (run, n - start);

            if constexpr (sweepShape == voicing::Alarm)
            {
                // Two levels: a power is taken twice a cycle, so one pass serves.
                for (int i = 0; i < m; ++i)
                {
                    sweepAt (i);
                    powerAt (i);
                    toneAt (i, out + start + i);
                }
            }
            else
            {
                // A power for nearly every sample: the sweep, the powers and the tone in passes
                // of their own, so each power's long chain of arithmetic overlaps the next ones
                // instead of holding up the tone.
                for (int i = 0; i < m; ++i)
                    sweepAt (i);
                for (int i = 0; i < m; ++i)
                    powerAt (i);
                for (int i = 0; i < m; ++i)
                    toneAt (i, out + start + i);
            }
        }

        currentHz = hz;
    }

    void SirenVoice::process (float* out, int n) noexcept
    {
        if (n <= 0)
            return;

        if (! envelope.isActive())
        {
            std::fill (out, out + n, 0.0f);
            if (! gate)
                noteHz = 0.0; // the PITCH setting takes charge once a released note has died away
            return;
        }

        double inc = lfoHz * rateMul / sampleRate;
        if (! std::isfinite (inc))
            inc = 0.0;

        // One loop per shape, so the shape and the waveform are settled outside it.
        switch (shape)
        {
            case voicing::Alarm: render<voicing::Alarm> (out, n, inc); break;
            case voicing::Whoop: render<voicing::Whoop> (out, n, inc); break;
            default:             render<voicing::Wail> (out, n, inc); break;
        }
    }
}
