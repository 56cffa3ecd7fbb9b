#pragma once

#include <cstddef>
#include <vector>

namespace skld
{
    // Momentary loudness of one channel, giving libebur128's numbers (mode M, one channel)
    // at a cost per sample that does not grow with the window: the same K-weighting filter,
    // and the squares of the filtered samples kept in a ring under a tree of partial sums,
    // so the sum over any recent span takes a few additions of non-negative terms and never
    // subtracts (no rounding drift, and a silent span sums to exactly 0).
    class MomentaryMeter
    {
    public:
        static constexpr unsigned long minRate = 16;
        static constexpr unsigned long maxRate = 2822400;

        // Sizes the ring for this rate and clears it; false (and no meter) for a rate outside
        // minRate..maxRate. Allocates.
        bool prepare (unsigned long newRate);
        bool isReady() const noexcept { return rate != 0; }

        // Filters the frames and files their squares in the ring. Does nothing unprepared.
        void addFrames (const float* frames, size_t count) noexcept;

        // Loudness in LUFS of the last 400 ms (four 100 ms steps), or of the last `ms`
        // milliseconds (at most 400); -inf for a span that summed to 0. False, with `lufs`
        // untouched, when the meter is unprepared or the span is longer than the ring.
        bool momentary (double& lufs) const noexcept;
        bool window (unsigned long ms, double& lufs) const noexcept;

        // The square of the filtered sample `ago` frames back (0 = the newest), for checks.
        double squareAt (size_t ago) const noexcept;

    private:
        bool lastFrames (size_t frames, double& lufs) const noexcept;
        double sumOfLast (size_t frames) const noexcept;
        double sumOfRange (size_t from, size_t to) const noexcept;
        void refreshAbove (size_t from, size_t to) noexcept;

        unsigned long rate = 0;
        size_t ringFrames = 0;      // the span the ring promises (400 ms rounded up to 100 ms steps)
        size_t momentaryFrames = 0;
        size_t leaves = 0;          // power of two >= ringFrames; the ring proper
        size_t next = 0;            // where the next square goes
        std::vector<double> tree;   // [leaves, 2 * leaves): squares; below: sums of the two children
        double a[5] {}, b[5] {}, v[5] {};
        double filtered[32] {};
    };
}
