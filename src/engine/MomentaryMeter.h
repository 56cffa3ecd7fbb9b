#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

#if defined(__SSE2__)
 #include <xmmintrin.h>
#endif

namespace skld
{
    // Flush-to-zero for the filter, as libebur128's runs, so its samples match bit for bit and
    // a decaying tail never crawls through denormals. Hosts usually run the audio thread with
    // it on already: then nothing is written.
    struct FlushToZero
    {
#if defined(__SSE2__)
        FlushToZero() noexcept : saved (_mm_getcsr())
        {
            if ((saved & _MM_FLUSH_ZERO_ON) == 0)
                _mm_setcsr (saved | _MM_FLUSH_ZERO_ON);
        }
        ~FlushToZero()
        {
            if ((saved & _MM_FLUSH_ZERO_ON) == 0)
                _mm_setcsr (saved);
        }
        FlushToZero (const FlushToZero&) = delete;
        FlushToZero& operator= (const FlushToZero&) = delete;
        unsigned int saved;
#endif
    };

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
        void addFrames (const float* frames, size_t count) noexcept
        {
            addFrames (frames, count, [] (size_t) {});
        }

        // The same, calling each (i) once frame i is filtered: light per-frame work of the
        // caller runs in the shadow of the filter's long chain of dependent operations. It runs
        // under flush-to-zero.
        template <class Each>
        void addFrames (const float* frames, size_t count, Each&& each) noexcept
        {
            if (rate == 0)
                return;
            for (size_t done = 0; done < count;)
            {
                const size_t n = std::min ({ count - done, std::size (filtered), leaves - next });
                filter (frames + done, n, done, each);
                fileSquares (filtered, n);
                done += n;
            }
        }

        // One whole chunk of 32 frames, under the caller's flush-to-zero
        // (the meter sets none here): filtered in four spans of eight with each (i) as above,
        // and between (s) after span s = 0..2. Work of the caller that does not depend on this
        // chunk then runs inside the filter's chain instead of after it. Then the squares are
        // filed. Only for a prepared meter.
        template <class Each, class Between>
        void addChunk (const float* frames, Each&& each, Between&& between) noexcept
        {
            constexpr size_t span = chunkFrames / 4;
            for (size_t s = 0; s < 4; ++s)
            {
                const size_t at = s * span;
                filterSpan (frames + at, at, span, [&each, at] (size_t i) { each (at + i); });
                if (s < 3)
                    between (s);
            }
            // The chunk may cross the ring's end (a reset can leave the follower's chunks
            // out of step with the ring).
            const size_t first = std::min (chunkFrames, leaves - next);
            fileSquares (filtered, first);
            if (first < chunkFrames)
                fileSquares (filtered + first, chunkFrames - first);
        }

        // Loudness in LUFS of the last 400 ms (four 100 ms steps), or of the last `ms`
        // milliseconds (at most 400); -inf for a span that summed to 0. False, with `lufs`
        // untouched, when the meter is unprepared or the span is longer than the ring.
        bool momentary (double& lufs) const noexcept;
        bool window (unsigned long ms, double& lufs) const noexcept;

        // The square of the filtered sample `ago` frames back (0 = the newest), for checks.
        double squareAt (size_t ago) const noexcept;

    private:
        template <class Each>
        void filter (const float* x, size_t n, size_t offset, Each& each) noexcept
        {
            const FlushToZero ftz;
            filterSpan (x, 0, n, [&each, offset] (size_t i) { each (offset + i); });
        }

        // Frames x[0, n) into filtered[at, at + n), calling each (i) after frame i.
        template <class Each>
        void filterSpan (const float* x, size_t at, size_t n, Each&& each) noexcept
        {
            const double a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
            const double b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4];
            double v1 = v[1], v2 = v[2], v3 = v[3], v4 = v[4];
            double* y = filtered + at;
            for (size_t i = 0; i < n; ++i)
            {
                const double v0 = static_cast<double> (x[i]) - a1 * v1 - a2 * v2 - a3 * v3 - a4 * v4;
                y[i] = b0 * v0 + b1 * v1 + b2 * v2 + b3 * v3 + b4 * v4;
                v4 = v3;
                v3 = v2;
                v2 = v1;
                v1 = v0;
                each (i);
            }
            v[1] = v1;
            v[2] = v2;
            v[3] = v3;
            v[4] = v4;
        }

        void fileSquares (const double* y, size_t n) noexcept;
        bool lastFrames (size_t frames, double& lufs) const noexcept;
        double sumOfLast (size_t frames) const noexcept;
        double sumOfRange (size_t from, size_t to) const noexcept;
        void refreshAbove (size_t from, size_t to) noexcept;

        // The `width` parents from `first` on, each the sum of its two children.
        template <size_t width>
        static void pairSums (double* t, size_t first) noexcept
        {
            for (size_t p = first; p < first + width; ++p)
                t[p] = t[2 * p] + t[2 * p + 1];
        }

        unsigned long rate = 0;
        size_t ringFrames = 0;      // the span the ring promises (400 ms rounded up to 100 ms steps)
        size_t momentaryFrames = 0;
        size_t leaves = 0;          // power of two >= ringFrames; the ring proper
        size_t next = 0;            // where the next square goes
        std::vector<double> tree;   // [leaves, 2 * leaves): squares; below: sums of the two children; [0] stays 0.0
        double a[5] {}, b[5] {}, v[5] {};
        static constexpr size_t chunkFrames = 32;
        double filtered[chunkFrames] {};
    };
}
