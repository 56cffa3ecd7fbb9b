// The own momentary meter against libebur128, the reference it replaces on the audio path:
// the same filtered samples, the same readings at every chunk the follower measures, and the
// same follower gains.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>
#include <juce_core/juce_core.h>
#include "engine/Ebur128Meter.h"
#include "engine/LoudnessFollower.h"
#include "engine/MomentaryMeter.h"

using skld::Ebur128Meter;
using skld::LoudnessFollower;
using skld::MomentaryMeter;

namespace
{
    constexpr size_t chunk = LoudnessFollower::chunkSize;
    constexpr double twoPi = 6.283185307179586;
    const unsigned long rates[] { 44100, 48000, 96000, 192000 };

    float dbfs (double db) { return (float) std::pow (10.0, db / 20.0); }

    // Pink noise (a sum of first-order lowpassed white noise), peaking near `level`.
    std::vector<float> pink (double rate, double seconds, float level, int seed = 7)
    {
        juce::Random random (seed);
        std::vector<float> x ((size_t) (seconds * rate));
        double b[6] {};
        for (auto& s : x)
        {
            const double w = random.nextDouble() * 2.0 - 1.0;
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            s = (float) (level * 0.2 * (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + w * 0.5362));
        }
        return x;
    }

    // Exponential sweep from 10 Hz to just below half the rate.
    std::vector<float> sweep (double rate, double seconds, float level)
    {
        std::vector<float> x ((size_t) (seconds * rate));
        const double f0 = 10.0, f1 = 0.49 * rate, k = std::log (f1 / f0);
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double t = (double) i / rate;
            x[i] = level * (float) std::sin (twoPi * f0 * seconds / k * (std::exp (t / seconds * k) - 1.0));
        }
        return x;
    }

    std::vector<float> joined (std::vector<float> a, const std::vector<float>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    struct Signal
    {
        const char* name;
        std::function<std::vector<float> (double)> make;
        double restartAt; // seconds at which the follower's count restarts (its reset), or < 0
    };

    // Long enough for many trips round the ring; 60 s of noise at the two common rates. The
    // reference re-adds its whole window at every reading, which makes it slow at high rates.
    double noiseSeconds (double rate) { return rate <= 48000.0 ? 60.0 : 12.0; }

    const Signal signals[] {
        { "pink noise", [] (double r) { return pink (r, noiseSeconds (r), dbfs (-12.0)); }, -1.0 },
        { "full-range sine sweep", [] (double r) { return sweep (r, 8.0, dbfs (-3.0)); }, -1.0 },
        { "step -6 to -96 dBFS", [] (double r) { return joined (pink (r, 1.5, dbfs (-6.0)), pink (r, 2.5, dbfs (-96.0), 9)); }, 1.5 },
        { "cut to digital silence", [] (double r) { return joined (pink (r, 1.5, dbfs (-20.0)), std::vector<float> ((size_t) (3.0 * r))); }, 1.6 },
    };

    struct Reading
    {
        bool ok = false;
        double lufs = 0.0;
    };

    // The reading the follower takes after `framesSeen` frames since its reset.
    template <class Meter>
    Reading read (const Meter& meter, int framesSeen, double rate)
    {
        Reading r;
        const auto window = (unsigned long) (framesSeen * 1000.0 / rate);
        r.lufs = -HUGE_VAL;
        r.ok = window >= 400 ? meter.momentary (r.lufs) : window > 0 ? meter.window (window, r.lufs) : true;
        return r;
    }

    bool aboveAbsoluteGate (const Reading& r)
    {
        return r.ok && std::isfinite (r.lufs) && std::pow (10.0, (r.lufs + 0.691) / 10.0) > 0.000001;
    }
}

TEST (MomentaryMeter, ReadsAsLibebur128AtEveryChunkForSignalsAndRates)
{
    for (const auto rate : rates)
        for (const auto& signal : signals)
        {
            const auto x = signal.make ((double) rate);
            MomentaryMeter own;
            Ebur128Meter reference;
            ASSERT_TRUE (own.prepare (rate));
            ASSERT_TRUE (reference.prepare (rate));

            const size_t restart = signal.restartAt < 0.0 ? x.size() : (size_t) (signal.restartAt * (double) rate) / chunk * chunk;
            int framesSeen = 0, finite = 0, silent = 0, mismatches = 0;
            double worst = 0.0;
            for (size_t start = 0; start + chunk <= x.size(); start += chunk)
            {
                if (start == restart)
                    framesSeen = 0;
                own.addFrames (x.data() + start, chunk);
                reference.addFrames (x.data() + start, chunk);
                framesSeen += (int) chunk;

                const auto a = read (own, framesSeen, (double) rate);
                const auto b = read (reference, framesSeen, (double) rate);
                const bool same = a.ok == b.ok && std::isfinite (a.lufs) == std::isfinite (b.lufs)
                                  && std::isinf (a.lufs) == std::isinf (b.lufs) && std::isnan (a.lufs) == std::isnan (b.lufs)
                                  && (! std::isfinite (a.lufs) || std::abs (a.lufs - b.lufs) <= 1e-9)
                                  && aboveAbsoluteGate (a) == aboveAbsoluteGate (b);
                if (! same && mismatches++ == 0)
                    ADD_FAILURE() << signal.name << " at " << rate << " Hz, frame " << start + chunk << ": own " << a.lufs
                                  << " (" << a.ok << "), libebur128 " << b.lufs << " (" << b.ok << ")";
                if (std::isfinite (a.lufs) && std::isfinite (b.lufs))
                    worst = std::max (worst, std::abs (a.lufs - b.lufs));
                finite += std::isfinite (b.lufs) ? 1 : 0;
                silent += std::isinf (b.lufs) ? 1 : 0;
            }
            EXPECT_EQ (mismatches, 0) << signal.name << " at " << rate << " Hz; largest difference " << worst << " LU";
            EXPECT_GT (finite, 0) << signal.name;
            if (std::string (signal.name) == "cut to digital silence")
            {
                EXPECT_GT (silent, 0) << "the filtered tail reaches exact zero at " << rate << " Hz";
            }
        }
}

// The filtered samples are libebur128's to the last bit: a 1 ms window summed in its order
// gives exactly its reading, over a full-range sweep and its decay into silence.
TEST (MomentaryMeter, FiltersBitForBitAsLibebur128)
{
    for (const auto rate : rates)
    {
        const auto x = joined (sweep ((double) rate, 2.0, dbfs (-1.0)), std::vector<float> ((size_t) rate));
        MomentaryMeter own;
        Ebur128Meter reference;
        ASSERT_TRUE (own.prepare (rate));
        ASSERT_TRUE (reference.prepare (rate));

        const size_t frames = rate / 1000, ring = 4 * ((rate + 5) / 10);
        int mismatches = 0;
        for (size_t start = 0; start + chunk <= x.size(); start += chunk)
        {
            own.addFrames (x.data() + start, chunk);
            reference.addFrames (x.data() + start, chunk);
            const size_t written = start + chunk;
            if (written < frames || written % ring < frames)
                continue; // the reference's window straddles its ring's end: another order of sums

            double sum = 0.0;
            for (size_t ago = frames; ago-- > 0;)
                sum += own.squareAt (ago);
            const double energy = sum / (double) frames;
            const double expected = energy <= 0.0 ? -HUGE_VAL : 10.0 * (std::log (energy) / std::log (10.0)) - 0.691;
            double got = 0.0;
            ASSERT_TRUE (reference.window (1, got));
            if (got != expected && mismatches++ == 0)
                ADD_FAILURE() << rate << " Hz, frame " << written << ": libebur128 " << got << ", own samples give " << expected;
        }
        EXPECT_EQ (mismatches, 0) << rate << " Hz";
    }
}

TEST (MomentaryMeter, RefusesRatesItCannotFilterAndStaysSafeAtTheSmallest)
{
    MomentaryMeter meter;
    for (unsigned long bad : { 0ul, 1ul, 15ul, MomentaryMeter::maxRate + 1 })
    {
        EXPECT_FALSE (meter.prepare (bad)) << bad;
        EXPECT_FALSE (meter.isReady());
        double lufs = 1.0;
        meter.addFrames (std::vector<float> (64, 0.5f).data(), 64);
        EXPECT_FALSE (meter.momentary (lufs));
        EXPECT_EQ (lufs, 1.0);
    }

    // At 16 and 17 Hz the 400 ms span is longer than the ring (libebur128 writes out of
    // bounds there): the momentary reading fails, the shorter windows still read.
    for (unsigned long tiny : { 16ul, 17ul })
    {
        ASSERT_TRUE (meter.prepare (tiny));
        const std::vector<float> x (64, 0.5f);
        meter.addFrames (x.data(), x.size());
        double lufs = 0.0;
        EXPECT_FALSE (meter.momentary (lufs)) << tiny;
        EXPECT_TRUE (meter.window (300, lufs)) << tiny;
        EXPECT_TRUE (std::isfinite (lufs)) << tiny;
    }
    EXPECT_TRUE (meter.prepare (MomentaryMeter::maxRate));
}

// The follower on the own meter and on libebur128 gives the same gain, sample for sample,
// through a loud start, a quiet passage, a reset and a cut to silence.
TEST (MomentaryMeter, FollowerGainsMatchTheLibebur128Form)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        const auto x = joined (joined (pink (rate, 4.0, dbfs (-8.0)), pink (rate, 2.0, dbfs (-30.0), 3)),
                               joined (pink (rate, 3.0, dbfs (-14.0), 5), std::vector<float> ((size_t) (2.0 * rate))));
        const auto y = pink (rate, (double) x.size() / rate, dbfs (-40.0), 11);
        std::vector<float> gains[2];
        for (int form = 0; form < 2; ++form)
        {
            LoudnessFollower::measureWithLibebur128 = form == 1;
            LoudnessFollower follower;
            ASSERT_TRUE (follower.prepare (rate));
            gains[form].resize (x.size());
            for (size_t start = 0; start < x.size(); start += 333)
            {
                if (start / 333 == (size_t) (5.0 * rate) / 333)
                    follower.reset();
                const int n = (int) std::min<size_t> (333, x.size() - start);
                follower.process (x.data() + start, y.data() + start, gains[form].data() + start, n);
            }
        }
        LoudnessFollower::measureWithLibebur128 = false;
        EXPECT_EQ (gains[0], gains[1]) << rate << " Hz";
        const auto [low, high] = std::minmax_element (gains[0].begin(), gains[0].end());
        EXPECT_GT (*high / *low, 2.0f) << "the track moves the gain by more than 6 dB";
    }
}

// Hosts run the audio thread with flush-to-zero on, and the follower then takes whole chunks
// in an interleaved form (each reading during the next chunk's filter, the ramp a chunk
// behind). Its gains must be those of the chunk-by-chunk form for every way a track is cut
// into blocks: partial chunks before and after whole ones, one whole chunk, many.
namespace
{
    // The gains of the interleaved form at one rate, for many ways of cutting the track.
    void followerGainsMatchAtEveryBlockLength (double rate)
    {
        const auto x = joined (joined (pink (rate, 3.0, dbfs (-6.0)), pink (rate, 2.0, dbfs (-34.0), 3)),
                               joined (pink (rate, 2.0, dbfs (-12.0), 5), std::vector<float> ((size_t) (1.5 * rate))));
        const auto y = pink (rate, (double) x.size() / rate, dbfs (-24.0), 11);
        const size_t resetAt = (size_t) (4.0 * rate) + 17;

        // Blocks of these lengths in turn; an empty block in the list is a zero-length call.
        const auto render = [&] (bool reference, bool flushToZero, std::vector<int> lengths) {
            LoudnessFollower::measureWithLibebur128 = reference;
            LoudnessFollower follower;
            EXPECT_TRUE (follower.prepare (rate));
            LoudnessFollower::measureWithLibebur128 = false;
            std::vector<float> gains (x.size(), -1.0f);
            bool wasReset = false;
            for (size_t start = 0, k = 0; start < x.size(); ++k)
            {
                if (! wasReset && start >= resetAt)
                {
                    follower.reset();
                    wasReset = true;
                }
                // A block ends at the reset, so that every cut resets at the same sample.
                const size_t end = start < resetAt ? resetAt : x.size();
                const int n = (int) std::min<size_t> ((size_t) lengths[k % lengths.size()], end - start);
                if (flushToZero)
                {
                    const juce::ScopedNoDenormals ftz;
                    follower.process (x.data() + start, y.data() + start, gains.data() + start, n);
                }
                else
                {
                    follower.process (x.data() + start, y.data() + start, gains.data() + start, n);
                }
                start += (size_t) n;
            }
            return gains;
        };

        const auto expected = render (true, false, { 333 });
        const auto [low, high] = std::minmax_element (expected.begin(), expected.end());
        ASSERT_GT (*high / *low, 2.0f) << "the track moves the gain by more than 6 dB";

        const std::vector<int> cuts[] {
            { 512 }, { 64 }, { 32 }, { 33 }, { 31 }, { 1 }, { 96, 0, 17 }, { 4096 }, { 7, 64, 129, 32, 300, 1000 },
        };
        for (const auto& lengths : cuts)
        {
            juce::String name;
            for (const int l : lengths)
                name << l << " ";
            EXPECT_EQ (render (false, true, lengths), expected) << "own meter, flush-to-zero on, blocks " << name;
            EXPECT_EQ (render (false, false, lengths), expected) << "own meter, flush-to-zero off, blocks " << name;
            EXPECT_EQ (render (true, true, lengths), expected) << "libebur128, flush-to-zero on, blocks " << name;
        }
    }
}

TEST (MomentaryMeter, FollowerGainsUnderFlushToZeroMatchAtEveryBlockLength)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        followerGainsMatchAtEveryBlockLength (rate);
    }
}
