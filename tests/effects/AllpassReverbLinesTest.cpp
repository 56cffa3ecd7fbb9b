// The reverb's line core: tuning, the allpass step and the networks at sample level.

#include "effects/AllpassReverbLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace kelvara::hosted::fx_AllpassReverb;

constexpr double G = 0.6180339887498949;

// The line core holds several megabytes of buffers: always on the heap.
std::unique_ptr<Lines> freshLines() { return std::make_unique<Lines>(); }

std::vector<int> tunedTable (double size)
{
    std::vector<int> delays;
    for (int k = 0; k < lineCount; ++k)
        delays.push_back (tunedDelay (maxDelays[k], size));
    return delays;
}

TEST (AllpassReverbLines, TunedDelaysAvoidSmallDivisorsAndStayWithinTheirMaximum)
{
    // Size 0.5 (factor 0.575): line Y truncates to 1233, which 3 divides, so it becomes
    // 1234 and stays although it is even, because 2 is never tested after a bump.
    EXPECT_EQ (tunedTable (0.575),
               (std::vector<int> { 4357, 4201, 4127, 3974, 3898, 3754, 3442, 3202, 3046, 2819, 2741,
                                   2582, 2531, 2434, 2389, 2293, 2111, 1966, 1871, 1726, 1678, 1583,
                                   1439, 1399, 1234, 1201 }));
    // Size 0 (factor 0.1).
    EXPECT_EQ (tunedTable (0.1),
               (std::vector<int> { 757, 733, 718, 691, 677, 653, 599, 557, 538, 491, 478, 449, 439,
                                   431, 419, 401, 367, 346, 326, 302, 293, 277, 251, 251, 218, 211 }));
    // Size 1 (factor 2): every line ends at its maximum, the even Y and Z included.
    EXPECT_EQ (tunedTable (2.0), std::vector<int> (std::begin (maxDelays), std::end (maxDelays)));
    // Factors no Size within 0..1 gives tune like the largest instead of overflowing.
    EXPECT_EQ (tunedTable (1e30), tunedTable (2.0));
    EXPECT_EQ (tunedTable (std::nan ("")), tunedTable (2.0));
}

TEST (AllpassReverbLines, TuningRunsOneLinePerStepFromZToAAndRestartsOnAChange)
{
    auto lines = freshLines();
    for (int k = 0; k < lineCount; ++k)
        EXPECT_EQ (lines->delayOf (k), 4);

    lines->requestTuning (0.575);
    lines->tuningStep();
    EXPECT_EQ (lines->delayOf (25), 1201);
    EXPECT_EQ (lines->delayOf (24), 4);

    for (int step = 0; step < 10; ++step)
    {
        lines->requestTuning (0.575); // unchanged size: no restart
        lines->tuningStep();
    }
    EXPECT_EQ (lines->tuningCountdown(), 15);
    EXPECT_EQ (lines->delayOf (15), 2293);
    EXPECT_EQ (lines->delayOf (14), 4);

    // A new size restarts at line Z.
    lines->requestTuning (0.1);
    lines->tuningStep();
    EXPECT_EQ (lines->delayOf (25), 211);
    EXPECT_EQ (lines->delayOf (24), 1234);
    for (int step = 0; step < 30; ++step)
        lines->tuningStep();
    EXPECT_EQ (lines->tuningCountdown(), 0);
    EXPECT_EQ (tunedTable (0.1)[0], lines->delayOf (0));
    EXPECT_EQ (tunedTable (0.1)[12], lines->delayOf (12));
}

TEST (AllpassReverbLines, TuningClearsABufferFromItsPositionOnly)
{
    auto lines = freshLines();
    // Line A at delay 4: walk it so slots 0..4 all hold non-zero values.
    for (int i = 0; i < 7; ++i)
        lines->allpassStep (1, 0, Pair::both (1.0 + i));
    const int pos = lines->positionOf (1, 0);
    ASSERT_GT (pos, 0);

    lines->requestTuning (0.575);
    for (int step = 0; step < lineCount; ++step)
        lines->tuningStep();
    ASSERT_EQ (lines->delayOf (0), 4357);

    for (int i = 0; i < pos; ++i)
        EXPECT_NE (lines->slot (1, 0, i).left(), 0.0) << i;
    for (int i = pos; i < bufferLength (0); ++i)
        ASSERT_EQ (lines->slot (1, 0, i).left(), 0.0) << i;
}

TEST (AllpassReverbLines, AllpassStepWritesAtTheOldPositionAndWalksDownThenWraps)
{
    auto lines = freshLines();
    // Starts at position 1 with delay 4.
    const Pair first = lines->allpassStep (1, 3, Pair::of (1.0, -2.0));
    EXPECT_EQ (first.left(), G);
    EXPECT_EQ (first.right(), -2.0 * G);
    EXPECT_EQ (lines->slot (1, 3, 1).left(), 1.0);
    EXPECT_EQ (lines->slot (1, 3, 1).right(), -2.0);
    EXPECT_EQ (lines->positionOf (1, 3), 0);

    // From position 0 it reads the slot at the delay and wraps there.
    lines->allpassStep (1, 3, Pair::both (0.0));
    EXPECT_EQ (lines->positionOf (1, 3), 4);
    // The values written at slot 1 come back four samples after they went in.
    Pair back = Pair::both (0.0);
    for (int i = 0; i < 3; ++i)
        back = lines->allpassStep (1, 3, Pair::both (0.0));
    EXPECT_EQ (back.left(), (0.0 - 1.0 * G) * G + 1.0);
    EXPECT_EQ (back.right(), (0.0 - -2.0 * G) * G + -2.0);
    EXPECT_EQ (lines->positionOf (1, 3), 1);
}

TEST (AllpassReverbLines, ShortenedLineWritesOnceAboveItsDelayThenWalksFromIt)
{
    auto lines = freshLines();
    // Tune line Z to 1201, walk it down a little, then shorten it to 211.
    lines->requestTuning (0.575);
    lines->tuningStep();
    for (int i = 0; i < 3; ++i)
        lines->allpassStep (2, 25, Pair::both (0.0));
    const int old = lines->positionOf (2, 25);
    ASSERT_EQ (old, 1200);

    lines->requestTuning (0.1);
    lines->tuningStep();
    ASSERT_EQ (lines->delayOf (25), 211);
    lines->allpassStep (2, 25, Pair::both (0.5));
    EXPECT_EQ (lines->slot (2, 25, old).left(), 0.5);
    EXPECT_EQ (lines->positionOf (2, 25), 211);
}

// The Spring's first samples for an impulse x into silent lines, worked out from the
// network's definition. While every read still returns zero (delays are at least four
// samples) each allpass step is a plain gain G, and a second-bank cross stage passes on
// its source's newest first-bank result plus its own previous results, divided by 3.
//   r_k(n): first-bank result of line k;  a_k(n): input of first-bank line k (a_0 = x)
//   r_k(n) = a_k(n) G,  a_{k+1}(n) = (r_k(n) + r_k(n-1) + r_k(n-2)) / 3
//   s_k(n): second-bank result;  s_Z(n) = c_Z(n) G with
//   c_Z(n) = (r_B(n) + s_Y(n-1) + s_Y(n-2)) / 3,  c_Y(n) = (r_A(n) + s_X(n-1) + s_X(n-2)) / 3,
//   c_X(n) = (r_C(n) + s_W(n-1) + s_W(n-2)) / 3;  out(n) = s_Z(n-1) + s_Z(n-2).
std::vector<double> springImpulseByHand (double x)
{
    const double rB = ((x * G) / 3.0) * G;  // r_B(0) = r_B(1) = r_B(2), and also s_Y(0)
    const double sY0 = rB;
    const double rC0 = (rB / 3.0) * G;
    const double sX0 = (rC0 / 3.0) * G;
    const double sY1 = (sX0 / 3.0) * G;     // c_Y(1) = (0 + s_X(0) + 0) / 3
    const double sZ0 = (rB / 3.0) * G;
    const double sZ1 = ((rB + sY0) / 3.0) * G;
    const double sZ2 = (((rB + sY1) + sY0) / 3.0) * G;
    return { 0.0, sZ0, sZ1 + sZ0, sZ2 + sZ1 };
}

TEST (AllpassReverbLines, SpringImpulseMatchesTheHandWorkedFirstSamples)
{
    const double left = 1.0, right = -0.25;
    const auto expectedL = springImpulseByHand (left);
    const auto expectedR = springImpulseByHand (right);

    for (bool chunked : { false, true })
    {
        SCOPED_TRACE (chunked ? "line by line" : "sample by sample");
        auto lines = freshLines();
        Pair xy[4] = { Pair::of (left, right), Pair::both (0.0), Pair::both (0.0), Pair::both (0.0) };
        if (chunked)
            lines->runSpring (xy, 4);
        else
            for (auto& p : xy)
                p = lines->runSample (spring, p, p, 0.0, 1.0);

        for (int n = 0; n < 4; ++n)
        {
            EXPECT_EQ (xy[n].left(), expectedL[n]) << n;
            EXPECT_EQ (xy[n].right(), expectedR[n]) << n;
        }
    }
}

TEST (AllpassReverbLines, SilentLinesStaySilentAndOnlySpringAnswersLate)
{
    for (int type = 0; type < networkCount; ++type)
    {
        SCOPED_TRACE (type);
        auto lines = freshLines();
        const Pair zero = lines->runSample (type, Pair::both (0.0), Pair::both (0.0), 0.0, 1.0);
        EXPECT_EQ (zero.left(), 0.0);
        EXPECT_EQ (zero.right(), 0.0);

        const Pair first = lines->runSample (type, Pair::both (0.5), Pair::both (0.5), 0.0, 1.0);
        if (type == spring)
            EXPECT_EQ (first.left(), 0.0);
        else
            EXPECT_NE (first.left(), 0.0);
        EXPECT_EQ (first.left(), first.right());
    }
}

// Room's first sample from silent lines: line A of the first bank hears the shaped input
// x, the other lines the plain input d, each scaled by G; the second bank's line k hears
// half of line k-1's newest first-bank result. At Dry/Wet 1 (dryness 0, wetness 1) lines B
// and C drop out of the sum, which leaves line Z plus the 22 lines D to Y over 30.
TEST (AllpassReverbLines, RoomWeightsTheSecondBankByDryness)
{
    const double x = 0.75, d = 0.5;
    const double lineB = ((x * G) * 0.5) * G;   // fed by line A's first bank
    const double later = ((d * G) * 0.5) * G;   // lines C to Z
    const auto byHand = [&] (double dryness, double wetness)
    {
        double sum = dryness * lineB;
        sum = sum + dryness * later;
        for (int k = 0; k < 22; ++k)
            sum = sum + later;
        sum = sum + wetness * later;
        for (int k = 0; k < 25; ++k) // the previous results of B to Z, all still zero
            sum = sum + 0.0;
        return sum / (wetness * 4.0 + 26.0);
    };

    for (const auto& [dryness, wetness] : { std::pair { 0.0, 1.0 }, std::pair { 1.0, 0.0 }, std::pair { 0.4, 0.35 } })
    {
        auto lines = freshLines();
        const Pair y = lines->runSample (room, Pair::both (x), Pair::both (d), dryness, wetness);
        EXPECT_EQ (y.left(), byHand (dryness, wetness)) << dryness;
        EXPECT_EQ (y.right(), y.left());
    }
    EXPECT_EQ (byHand (0.0, 1.0), (23.0 * later) / 30.0);
}

TEST (AllpassReverbLines, LineByLineSpringIsBitIdenticalToSampleBySample)
{
    auto bySample = freshLines();
    auto byLine = freshLines();
    std::mt19937 noise (7);
    std::uniform_real_distribution<double> level (-1.0, 1.0);
    const double sizes[] = { 0.575, 0.1, 2.0, 0.3 };

    // Block lengths include 1 and the full chunk; a size change every few hundred blocks
    // shortens and lengthens lines while they hold signal.
    for (int block = 0; block < 1200; ++block)
    {
        const double size = sizes[(block / 300) % 4];
        for (auto* l : { bySample.get(), byLine.get() })
        {
            l->requestTuning (size);
            l->tuningStep();
        }

        const int n = 1 + (block * 37) % Lines::chunk;
        Pair a[Lines::chunk], b[Lines::chunk];
        for (int i = 0; i < n; ++i)
            a[i] = b[i] = Pair::of (level (noise) * (block < 600 ? 1.0 : 0.0), level (noise));

        for (int i = 0; i < n; ++i)
            a[i] = bySample->runSample (spring, a[i], a[i], 0.0, 1.0);
        byLine->runSpring (b, n);

        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (a[i].left(), b[i].left()) << block << " " << i;
            ASSERT_EQ (a[i].right(), b[i].right()) << block << " " << i;
        }
    }
}


// The vector forms of the Spring against the scalar form, as the reverb drives them: host
// blocks at each rate split into chunks and their tails, lines tuning while they hold
// signal (from the untuned four-sample lines on), and silence. Outputs match bit for bit,
// and so does the state the forms leave for every network after them.
struct SpringFormCase
{
    const char* name;
    int rate;
    int hostBlock; // 0: every chunk length in turn
};

class SpringForms : public ::testing::TestWithParam<SpringFormCase>
{
};

TEST_P (SpringForms, VectorFormsMatchTheScalarFormBitForBit)
{
    const auto c = GetParam();
    bool anyVector = false;
    for (const auto form : { Lines::Form::avx2 })
    {
        if (! Lines::supports (form))
            continue;
        anyVector = true;

        auto scalar = freshLines();
        auto vector = freshLines();
        std::mt19937 noise (11);
        std::uniform_real_distribution<double> level (-1.0, 1.0);
        const double sizes[] = { 0.575, 0.1, 2.0, 0.3 };
        const int total = c.rate / 2;

        for (int done = 0, block = 0; done < total; ++block)
        {
            const int hostBlock = c.hostBlock > 0 ? c.hostBlock : 1 + block % Lines::chunk;
            const int frames = std::min (hostBlock, total - done);
            const double size = sizes[(done * 8 / total) % 4];
            const double gain = (done / (c.rate / 16)) % 5 == 3 ? 0.0 : 1.0; // silent stretches
            for (auto* l : { scalar.get(), vector.get() })
            {
                l->requestTuning (size);
                l->tuningStep();
            }

            for (int start = 0; start < frames; start += Lines::chunk)
            {
                const int n = std::min (Lines::chunk, frames - start);
                Pair a[Lines::chunk], b[Lines::chunk];
                for (int i = 0; i < n; ++i)
                    a[i] = b[i] = Pair::of (level (noise) * gain, level (noise) * gain * 0.5);

                scalar->runSpringAs (Lines::Form::scalar, a, n);
                vector->runSpringAs (form, b, n);
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_EQ (a[i].left(), b[i].left()) << "frame " << done + start + i;
                    ASSERT_EQ (a[i].right(), b[i].right()) << "frame " << done + start + i;
                }
            }
            done += frames;
        }

        for (int bank : { 1, 2 })
            for (int k = 0; k < lineCount; ++k)
            {
                ASSERT_EQ (scalar->positionOf (bank, k), vector->positionOf (bank, k)) << bank << " " << k;
                for (int s = 0; s < bufferLength (k); ++s)
                {
                    ASSERT_EQ (scalar->slot (bank, k, s).left(), vector->slot (bank, k, s).left()) << bank << " " << k << " " << s;
                    ASSERT_EQ (scalar->slot (bank, k, s).right(), vector->slot (bank, k, s).right()) << bank << " " << k << " " << s;
                }
            }

        // Every network, each from the state the Spring left, reads the same taps.
        for (int type = 0; type < networkCount; ++type)
        {
            auto nextA = std::make_unique<Lines> (*scalar);
            auto nextB = std::make_unique<Lines> (*vector);
            for (int i = 0; i < 8; ++i)
            {
                const Pair x = Pair::of (0.25 * i - 0.5, 0.1 * i);
                const Pair ya = nextA->runSample (type, x, x, 0.3, 0.7);
                const Pair yb = nextB->runSample (type, x, x, 0.3, 0.7);
                ASSERT_EQ (ya.left(), yb.left()) << type << " " << i;
                ASSERT_EQ (ya.right(), yb.right()) << type << " " << i;
            }
        }
    }
    if (! anyVector)
        GTEST_SKIP() << "this processor has no vector form of the Spring";
}

INSTANTIATE_TEST_SUITE_P (RatesAndChunks, SpringForms,
                          ::testing::Values (SpringFormCase { "Every44100", 44100, 0 },
                                             SpringFormCase { "Block441At44100", 44100, 441 },
                                             SpringFormCase { "Block480At48000", 48000, 480 },
                                             SpringFormCase { "Block512At48000", 48000, 512 },
                                             SpringFormCase { "Block100At96000", 96000, 100 },
                                             SpringFormCase { "Every96000", 96000, 0 },
                                             SpringFormCase { "Block1920At192000", 192000, 1920 },
                                             SpringFormCase { "Block333At192000", 192000, 333 }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
