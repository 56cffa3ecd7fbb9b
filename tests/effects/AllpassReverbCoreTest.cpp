// The reverb's signal path: input and output stages around the networks.

#include "effects/AllpassReverbCore.h"
#include "effects/AlgorithmBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace kelvara::hosted;
using namespace kelvara::hosted::fx_AllpassReverb;

constexpr double G = 0.6180339887498949;

// Several megabytes of lines: always on the heap.
struct Rig
{
    std::unique_ptr<ReverbCore> core = std::make_unique<ReverbCore>();
    std::uint32_t ditherL = 0x12345678u, ditherR = 0x9abcdef0u;
    Parameters params;

    template <typename Sample>
    void run (std::vector<Sample>& left, std::vector<Sample>& right, int block)
    {
        const int total = (int) left.size();
        for (int start = 0; start < total; start += block)
        {
            const int n = std::min (block, total - start);
            Sample* io[2] = { left.data() + start, right.data() + start };
            core->process (params, io, io, n, ditherL, ditherR);
        }
    }

    // What the engine's spring return does after every reset: 32 one-sample silent calls.
    void settle()
    {
        for (int i = 0; i < 32; ++i)
        {
            double l = 0.0, r = 0.0;
            double* io[2] = { &l, &r };
            core->process (params, io, io, 1, ditherL, ditherR);
        }
    }
};

double shapeOut (double y) { return y > 0 ? y - (1.0 - std::cos (y)) : y + (1.0 - std::cos (y)); }

TEST (AllpassReverbCore, NetworkNamesFollowTheTypeValue)
{
    const std::pair<float, const char*> cases[] = { { 0.0f, "Chamber" }, { 0.16f, "Chamber" }, { 0.1667f, "Spring" },
                                                    { 0.25f, "Spring" },  { 0.5f, "Tiled" },     { 0.6f, "Room" },
                                                    { 0.8f, "Stretch" },  { 1.0f, "Cavern" } };
    for (const auto& [value, name] : cases)
        EXPECT_STREQ (networkName (networkFor (value)), name) << value;

    for (float outside : { 1.2f, 7.0f, -0.5f, 1e30f, std::nanf ("") })
        EXPECT_EQ (networkName (networkFor (outside)), nullptr) << outside;
    // Truncation toward zero: a slightly negative Type still reads as Chamber.
    EXPECT_EQ (networkFor (-0.1f), chamber);
}

// The spring at full wet with the gate held open: the output is the shaped network output,
// so the first two samples of an impulse response follow exactly from the hand-worked
// network values with x = sin(1) (the input 1.0 driven by a boost of 1).
TEST (AllpassReverbCore, SpringImpulseThroughTheStagesMatchesTheHandWorkedValues)
{
    Rig rig;
    rig.params = { 0.25f, 0.5f, 0.0f, 1.0f };
    std::vector<double> left (4, 0.0), right (4, 0.0);
    left[0] = 1.0;
    right[0] = -0.5;
    rig.run (left, right, 4);

    const auto byHand = [] (double x, int n)
    {
        const double rB = ((x * G) / 3.0) * G;
        const double sZ0 = (rB / 3.0) * G, sZ1 = ((rB + rB) / 3.0) * G;
        const double sY1 = (((((rB / 3.0) * G) / 3.0) * G) / 3.0) * G;
        const double sZ2 = (((rB + sY1) + rB) / 3.0) * G;
        const double net[] = { 0.0, sZ0, sZ1 + sZ0, sZ2 + sZ1 };
        return shapeOut (net[n]);
    };

    const double xL = std::sin (1.0), xR = -std::sin (0.5);
    EXPECT_EQ (left[0], 0.0);
    EXPECT_EQ (right[0], 0.0);
    EXPECT_EQ (left[1], byHand (xL, 1));
    EXPECT_EQ (right[1], byHand (xR, 1));
    // From the third sample on, the guard values that stand in for the silent input
    // (below 5e-8) enter the network too.
    for (int n = 2; n < 4; ++n)
    {
        EXPECT_NEAR (left[n], byHand (xL, n), 1e-7) << n;
        EXPECT_NEAR (right[n], byHand (xR, n), 1e-7) << n;
    }
}

TEST (AllpassReverbCore, DryWetZeroPassesTheGuardedInput)
{
    Rig rig;
    rig.params = { 0.0f, 0.5f, 0.3f, 0.0f };
    std::vector<double> left { 0.5, -0.25, 0.0, 1e-30 }, right { 0.125, 0.0, -1.0, 0.75 };
    const auto inL = left, inR = right;
    std::uint32_t sL = rig.ditherL, sR = rig.ditherR;
    rig.run (left, right, 4);
    for (int n = 0; n < 4; ++n)
    {
        EXPECT_EQ (left[n], guardInput (inL[n], sL)) << n;
        EXPECT_EQ (right[n], guardInput (inR[n], sR)) << n;
        advanceDither (sL);
        advanceDither (sR);
    }
}

TEST (AllpassReverbCore, GatesFollowTwiceThePeakAndReleaseAtTheGatingRate)
{
    Rig rig;
    rig.params = { 0.25f, 0.5f, 1.0f, 1.0f }; // release 8e-5 per sample
    // From 1.0 at construction, silence closes both gates within 12,500 samples.
    std::vector<double> silence (13000, 0.0), alsoSilence (13000, 0.0);
    rig.run (silence, alsoSilence, 512);
    EXPECT_LT (rig.core->gateLeft(), 1e-6);

    std::vector<double> left (100, 0.0), right (100, 0.0);
    left[0] = 0.25;   // gate 0.5
    right[0] = 0.75;  // gate clamps at 1
    rig.run (left, right, 100);
    EXPECT_NEAR (rig.core->gateLeft(), 0.5 - 99 * 8e-5, 1e-12);
    EXPECT_NEAR (rig.core->gateRight(), 1.0 - 99 * 8e-5, 1e-12);

    // Gating 0 holds both gates open from the next block start.
    rig.params.gating = 0.0f;
    rig.run (left, right, 1);
    EXPECT_EQ (rig.core->gateLeft(), 1.0);
    EXPECT_EQ (rig.core->gateRight(), 1.0);

    // Each new Gating value sets the release from the next block start on: 0.5 releases at
    // 1e-5 per sample, then 1 again at 8e-5.
    rig.params.gating = 0.5f;
    std::vector<double> quiet (50, 0.0), alsoQuiet (50, 0.0);
    rig.run (quiet, alsoQuiet, 50);
    EXPECT_NEAR (rig.core->gateLeft(), 1.0 - 50 * 1e-5, 1e-12);
    rig.params.gating = 1.0f;
    std::vector<double> still (50, 0.0), alsoStill (50, 0.0);
    rig.run (still, alsoStill, 50);
    EXPECT_NEAR (rig.core->gateLeft(), 1.0 - 50 * 1e-5 - 50 * 8e-5, 1e-12);
}

TEST (AllpassReverbCore, EveryCallAdvancesTheTuningByOneLineEvenWithoutFrames)
{
    Rig rig;
    rig.params = { 0.25f, 0.5f, 0.25f, 1.0f };
    double* none[2] = { nullptr, nullptr };
    rig.core->process (rig.params, none, none, 0, rig.ditherL, rig.ditherR);
    EXPECT_EQ (rig.core->lines().delayOf (25), 1201);
    EXPECT_EQ (rig.core->lines().delayOf (24), 4);
    for (int i = 0; i < 25; ++i)
        rig.core->process (rig.params, none, none, -3, rig.ditherL, rig.ditherR);
    EXPECT_EQ (rig.core->lines().delayOf (0), 4357);
    EXPECT_EQ (rig.core->lines().tuningCountdown(), 0);
}

std::vector<double> noiseBurst (int total, int burst, unsigned seed)
{
    std::vector<double> v (total, 0.0);
    std::uint32_t s = seed;
    for (int i = 0; i < burst; ++i)
    {
        s = s * 1664525u + 1013904223u;
        v[i] = ((double) s / 4294967296.0 * 2.0 - 1.0);
    }
    return v;
}

double peak (const std::vector<double>& v, int from, int to)
{
    double p = 0.0;
    for (int i = from; i < to; ++i)
        p = std::max (p, std::fabs (v[i]));
    return p;
}

double rms (const std::vector<double>& v, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += v[i] * v[i];
    return std::sqrt (sum / (to - from));
}

// A tenth of a second of full-scale noise, then silence, under the extremes of Size,
// Gating and Type (the last one outside every network): the output stays bounded and the
// tail dies away. The long networks (Stretch, Cavern) at the largest size build up over
// seconds before they decay, hence the ten seconds there.
TEST (AllpassReverbCore, TailsStayBoundedAndDecayUnderExtremeSettings)
{
    constexpr int rate = 44100, window = rate / 2, burst = rate / 10;
    struct Case
    {
        float size, gating;
        int seconds;
    };
    const Case cases[] = { { 0.0f, 0.0f, 3 }, { 1.0f, 0.0f, 10 }, { 1.0f, 1.0f, 2 } };

    for (float type : { 0.0f, 0.2f, 0.4f, 0.6f, 0.75f, 1.0f, 1.3f })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "type " << type << " size " << c.size << " gating " << c.gating);
            Rig rig;
            rig.params = { type, c.size, c.gating, 1.0f };
            rig.settle();
            const int total = c.seconds * rate;
            auto left = noiseBurst (total, burst, 1), right = noiseBurst (total, burst, 2);
            rig.run (left, right, 256);

            for (const auto* channel : { &left, &right })
            {
                for (double x : *channel)
                    ASSERT_TRUE (std::isfinite (x));
                EXPECT_LT (peak (*channel, 0, total), 1.0);

                double loudest = 0.0;
                for (int from = burst; from + window <= total; from += window)
                    loudest = std::max (loudest, rms (*channel, from, from + window));
                const double last = rms (*channel, total - window, total);
                EXPECT_LT (last, 0.25 * loudest + 1e-7);
                EXPECT_LT (last, 0.01);
                if (c.gating > 0.0f)
                {
                    // The gate has closed: only the guard values remain.
                    EXPECT_LT (peak (*channel, total - window, total), 1e-7);
                }
            }
        }
}

// Each type answers a noise burst through its own network: all six responses differ from
// each other, and each rings on after the burst where the network-less path falls silent.
TEST (AllpassReverbCore, EveryTypeSoundsThroughItsOwnNetwork)
{
    constexpr int total = 44100, burst = 4410;
    std::vector<std::vector<double>> responses;
    for (float type : { 0.0f, 0.2f, 0.4f, 0.6f, 0.75f, 1.0f, 1.2f })
    {
        Rig rig;
        rig.params = { type, 0.5f, 0.0f, 1.0f };
        rig.settle();
        auto left = noiseBurst (total, burst, 1), right = noiseBurst (total, burst, 2);
        rig.run (left, right, 512);
        responses.push_back (left);
    }

    EXPECT_LT (peak (responses.back(), burst, total), 1e-7);
    for (size_t a = 0; a + 1 < responses.size(); ++a)
    {
        EXPECT_GT (rms (responses[a], burst, total), 1e-3) << a;
        for (size_t b = a + 1; b < responses.size(); ++b)
            EXPECT_NE (responses[a], responses[b]) << a << " " << b;
    }
}

// Only the Room network hears the other channel, through the right gate's wet share that
// weights its sum; with Gating 0 the gates stay open and even Room keeps the channels apart.
TEST (AllpassReverbCore, ChannelsStayApartExceptThroughRoomsGateWeight)
{
    for (float gating : { 0.0f, 0.5f })
        for (float type : { 0.0f, 0.2f, 0.4f, 0.6f, 0.75f, 1.0f })
        {
            std::vector<double> lefts[2];
            for (int variant = 0; variant < 2; ++variant)
            {
                Rig rig;
                rig.params = { type, 0.4f, gating, 0.8f };
                auto left = noiseBurst (5000, 1000, 7), right = noiseBurst (5000, 5000, 8 + (unsigned) variant);
                rig.run (left, right, 128);
                lefts[variant] = left;
            }
            const bool coupled = networkFor (type) == room && gating > 0.0f;
            EXPECT_EQ (lefts[0] != lefts[1], coupled) << "type " << type << " gating " << gating;
        }
}

TEST (AllpassReverbCore, FloatPathIsTheDitheredDoublePath)
{
    for (float type : { 0.25f, 0.6f, 1.0f })
    {
        Rig single, twice;
        single.params = twice.params = { type, 0.3f, 0.25f, 0.7f };
        auto inL = noiseBurst (6000, 3000, 3), inR = noiseBurst (6000, 6000, 4);
        std::vector<float> fl (inL.begin(), inL.end()), fr (inR.begin(), inR.end());
        std::vector<double> dl (fl.begin(), fl.end()), dr (fr.begin(), fr.end());
        single.run (fl, fr, 100);
        twice.run (dl, dr, 100);

        std::uint32_t sL = 0x12345678u, sR = 0x9abcdef0u;
        for (size_t i = 0; i < fl.size(); ++i)
        {
            ASSERT_EQ (fl[i], ditherToFloat (dl[i], sL)) << type << " " << i;
            ASSERT_EQ (fr[i], ditherToFloat (dr[i], sR)) << type << " " << i;
        }
    }
}

TEST (AllpassReverbCore, OutputDoesNotDependOnBlockLengthOnceTuned)
{
    std::vector<double> reference;
    for (int block : { 1, 7, 64, 65, 1000 })
    {
        Rig rig;
        rig.params = { 0.25f, 0.5f, 0.25f, 1.0f };
        rig.settle();
        auto left = noiseBurst (9000, 2000, 5), right = noiseBurst (9000, 9000, 6);
        rig.run (left, right, block);
        left.insert (left.end(), right.begin(), right.end());
        if (reference.empty())
            reference = left;
        else
            EXPECT_EQ (left, reference) << block;
    }
}

} // namespace
