#pragma once

#include <memory>

namespace skld
{
    // The siren's tone: a 32-bit phase accumulator read either as a band-limited square
    // (PolyBLEP) or as a table sine with linear interpolation. Its state lives in a record
    // allocated once at construction, so rendering never allocates.
    class ToneOsc
    {
    public:
        ToneOsc();
        ~ToneOsc();
        ToneOsc (ToneOsc&&) noexcept;
        ToneOsc& operator= (ToneOsc&&) noexcept;
        ToneOsc (const ToneOsc&) = delete;
        ToneOsc& operator= (const ToneOsc&) = delete;

        void setSampleRate (double newRate) noexcept;
        // Held between 1 Hz and 0.45 of the sample rate.
        void setFrequency (double hz) noexcept;
        void reset() noexcept;

        float nextSquare() noexcept;
        float nextSine() noexcept;
        // setFrequency (hz), then the next sample, in one call for per-sample glides.
        float nextSquareAt (double hz) noexcept;
        float nextSineAt (double hz) noexcept;

        double getFrequency() const noexcept;

    private:
        struct State;
        std::unique_ptr<State> state;
    };
}
