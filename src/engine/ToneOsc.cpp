/*
 * Turns a frequency into a 32-bit phase step and reads one sample per call from the running phase,
 * either as an edge-corrected square or as an interpolated sine. Both waveforms share that phase,
 * so changing the frequency or the waveform between samples does not restart the cycle.
 * setSampleRate has to run before rendering: the step starts at 0 until it is worked out there,
 * and setFrequency takes its ceiling from the stored rate.
 */
#include "engine/ToneOsc.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace skld
{
    namespace
    {
        constexpr double twoTo32 = 4294967296.0;
        constexpr std::uint32_t halfCycle = 0x7fffffffu;

        // 1024 points of one cycle plus the first point again, so interpolation never wraps.
        struct SineTable
        {
            std::array<float, 1025> values {};

            SineTable()
            {
                const double twoPi = 6.283185307179586476925286766559;
                for (int i = 0; i <= 1024; ++i)
                    values[(size_t) i] = static_cast<float> (std::sin (twoPi * i / 1024.0));
            }
        };

        const SineTable sineTable;

        // Phase increment for a frequency: the integer part of f * 2^32 / rate, kept in 32 bits.
        std::uint32_t stepFor (double hz, float rate) noexcept
        {
            const double cycles = hz * twoTo32 / static_cast<double> (rate);
            // NaN and infinity have no defined integer cast; they and negative values give step 0,
            // which holds the phase still.
            if (! (cycles >= 0.0 && std::isfinite (cycles)))
                return 0;
            // Below one cycle per sample, as every frequency the oscillator takes is, the
            // remainder is the value itself: the division is skipped for the per-sample glides.
            const double kept = cycles < twoTo32 ? cycles : std::fmod (cycles, twoTo32);
            // 440 Hz at a rate of 48000 comes to about 39370533.5 and is kept as 39370533.
            return static_cast<std::uint32_t> (static_cast<std::uint64_t> (kept));
        }

        // Polynomial correction of a unit step at phase 0, for a phase q and increment dt.
        float blep (std::uint32_t q, std::uint32_t dt) noexcept
        {
            // Just after the edge the correction climbs from -1 at q = 0 towards 0 at q = dt.
            // Halfway it is -0.25, so a level of 1 becomes 0.75.
            if (q < dt)
            {
                const float t = static_cast<float> (q) / static_cast<float> (dt);
                return 2.0f * t - t * t - 1.0f;
            }

            // Summed in 64 bits, since a 32-bit sum would wrap and miss the last step of the
            // cycle. A zero dt reaches neither division.
            if (static_cast<std::uint64_t> (q) + dt > 0xffffffffull)
            {
                const float t = -static_cast<float> (0xffffffffu - q) / static_cast<float> (dt);
                return t * t + 2.0f * t + 1.0f;
            }

            return 0.0f;
        }
    }

    struct ToneOsc::State
    {
        std::uint32_t phase = 0;
        std::uint32_t step = 0;
        float rate = 48000.0f;
        double freqHz = 440.0;
    };

    ToneOsc::ToneOsc() : state (std::make_unique<State>()) {}
    ToneOsc::~ToneOsc() = default;
    // A moved-from oscillator holds no state: it may only be destroyed or assigned to.
    ToneOsc::ToneOsc (ToneOsc&&) noexcept = default;
    ToneOsc& ToneOsc::operator= (ToneOsc&&) noexcept = default;

    void ToneOsc::setSampleRate (double newRate) noexcept
    {
        state->rate = static_cast<float> (newRate > 1.0 ? newRate : 1.0);
        state->step = stepFor (state->freqHz, state->rate);
    }

    void ToneOsc::setFrequency (double hz) noexcept
    {
        const double top = 0.45 * static_cast<double> (state->rate);
        double f = hz;
        if (! (f >= 1.0)) // also a non-finite frequency
            f = 1.0;
        // Applied last, so the ceiling wins over the 1 Hz floor at very low rates. Positive
        // infinity also ends here, at 21600 Hz for a rate of 48000.
        if (f > top)
            f = top;

        if (f == state->freqHz)
            return;

        state->freqHz = f;
        state->step = stepFor (f, state->rate);
    }

    void ToneOsc::reset() noexcept { state->phase = 0; }

    float ToneOsc::nextSquare() noexcept
    {
        const auto p = state->phase;
        const auto dt = state->step;

        float level = p < halfCycle ? 1.0f : -1.0f;
        // The rising edge at phase 0 adds its correction, the falling one mid-cycle subtracts it.
        // The first sample after a reset is 1 - 1 = 0, the middle of the jump.
        level += blep (p, dt) - blep (p + halfCycle, dt);

        // Unsigned overflow is the wrap to the next cycle.
        state->phase = p + dt;
        return level;
    }

    float ToneOsc::nextSine() noexcept
    {
        const auto p = state->phase;
        // The top 10 bits pick entry 0..1023 and the low 22 bits the fraction towards the next:
        // phase 0x40000000 reads entry 256 exactly, which is 1.
        const auto i = static_cast<size_t> (p >> 22);
        const float frac = static_cast<float> (p & 0x3fffffu) * (1.0f / 4194304.0f);
        const float a = sineTable.values[i];
        const float value = a + (sineTable.values[i + 1] - a) * frac;

        state->phase = p + state->step;
        return value;
    }

    float ToneOsc::nextSquareAt (double hz) noexcept
    {
        setFrequency (hz);
        return nextSquare();
    }

    float ToneOsc::nextSineAt (double hz) noexcept
    {
        setFrequency (hz);
        return nextSine();
    }

    double ToneOsc::getFrequency() const noexcept { return state->freqHz; }
}
