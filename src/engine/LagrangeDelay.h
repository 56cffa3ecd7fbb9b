#pragma once

#include <vector>

// A two-channel delay line read with third-order Lagrange interpolation. Both channels share
// one write and one read position and are stored frame by frame, so a read or a write
// touches one cache line; three guard frames past the end mirror the first three, so a
// read of four neighbours never wraps inside the interpolation.
//
// Delays are in samples, held to 0..maximumDelay(). The integer part is taken one sample
// shorter and the fraction one longer (from 1 on), so the four taps sit around the point.

namespace skld
{
    class LagrangeDelay
    {
    public:
        // Where and how one channel reads: computed once for a delay that holds.
        struct Tap
        {
            int offset = 0;
            float frac = 0.0f, c1 = 0.0f, c2 = 0.0f, c3 = 0.0f, c4 = 0.0f;
        };

        // Allocates and clears; not for the audio thread.
        void prepare (int maximumDelaySamples);
        void reset() noexcept;

        int maximumDelay() const noexcept { return size - 1; }
        Tap tapFor (float delaySamples) const noexcept;

        // Reads one frame and steps the read position back by one.
        void pop (const Tap& left, const Tap& right, float& outL, float& outR) noexcept
        {
            outL = read (left, 0);
            outR = read (right, 1);
            readPos = readPos == 0 ? size - 1 : readPos - 1;
        }

        // Writes one frame and steps the write position back by one.
        void push (float left, float right) noexcept
        {
            auto* frame = frames.data() + 2 * writePos;
            frame[0] = left;
            frame[1] = right;
            if (writePos < guard)
            {
                frame[2 * size] = left;
                frame[2 * size + 1] = right;
            }
            writePos = writePos == 0 ? size - 1 : writePos - 1;
        }

    private:
        static constexpr int guard = 3;

        float read (const Tap& tap, int channel) const noexcept
        {
            auto first = readPos + tap.offset;
            if (first >= size)
                first -= size;
            const auto* x = frames.data() + 2 * first + channel;
            return x[0] * tap.c1 + tap.frac * (x[2] * tap.c2 + x[4] * tap.c3 + x[6] * tap.c4);
        }

        std::vector<float> frames;
        int size = 4;
        int readPos = 0, writePos = 0;
    };
}
