#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include "SignalTools.h"
#include "engine/SirenVoice.h"
#include "engine/SweepShapes.h"
#include "engine/ToneOsc.h"

using skld::SirenVoice;
using skld::voicing::Shape;

namespace
{
    constexpr double rate = 48000.0;

    // A voice prepared at 48 kHz with its settings in place from the first sample.
    SirenVoice makeVoice (double pitch, float sweep, Shape shape, double lfoHz)
    {
        SirenVoice v;
        v.prepare (rate);
        v.set (pitch, sweep, shape, lfoHz);
        v.reset();
        v.set (pitch, sweep, shape, lfoHz);
        return v;
    }

    std::vector<float> render (SirenVoice& v, size_t length)
    {
        std::vector<float> out (length);
        v.process (out.data(), (int) length);
        return out;
    }

    // The pitch of each sample, one sample at a time.
    std::vector<double> pitchTrace (SirenVoice& v, size_t length)
    {
        std::vector<double> hz (length);
        float sample = 0.0f;
        for (auto& h : hz)
        {
            v.process (&sample, 1);
            h = v.getCurrentHz();
        }
        return hz;
    }

    // The shape in -1..+1 at a phase, as the three shapes are meant to sound.
    double idealShape (Shape shape, double p)
    {
        switch (shape)
        {
            case skld::voicing::Alarm: return p < 0.5 ? 1.0 : -1.0;
            case skld::voicing::Whoop: return p < 0.5 ? -1.0 + 4.0 * p : 3.0 - 4.0 * p;
            default:                   return 1.0 - 2.0 * p;
        }
    }
}

TEST (SweepShapes, FollowTheirCycleAndWrapThePhase)
{
    struct Case { Shape shape; double phase; float expected; };
    const Case cases[] = {
        { skld::voicing::Wail, 0.0, 1.0f },   { skld::voicing::Wail, 0.25, 0.5f },
        { skld::voicing::Wail, 0.75, -0.5f }, { skld::voicing::Wail, 1.25, 0.5f },
        { skld::voicing::Alarm, 0.0, 1.0f },  { skld::voicing::Alarm, 0.49, 1.0f },
        { skld::voicing::Alarm, 0.5, -1.0f }, { skld::voicing::Alarm, 0.99, -1.0f },
        { skld::voicing::Whoop, 0.0, -1.0f }, { skld::voicing::Whoop, 0.25, 0.0f },
        { skld::voicing::Whoop, 0.5, 1.0f },  { skld::voicing::Whoop, 0.75, 0.0f },
        { skld::voicing::Whoop, -0.25, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (skld::lfoShapeAt (c.shape, c.phase), c.expected, 1e-6f) << c.shape << " at " << c.phase;

    // Unknown shapes play Wail; a non-finite phase counts as the cycle's start.
    EXPECT_FLOAT_EQ (skld::lfoShapeAt (7, 0.25), 0.5f);
    EXPECT_FLOAT_EQ (skld::lfoShapeAt (skld::voicing::Wail, std::nan ("")), 1.0f);
}

TEST (ToneOsc, HoldsTheFrequencyBelowNyquistAndMovesWithItsState)
{
    skld::ToneOsc osc;
    osc.setSampleRate (rate);
    osc.setFrequency (24000.0);
    EXPECT_DOUBLE_EQ (osc.getFrequency(), 21600.0);
    osc.setFrequency (0.2);
    EXPECT_DOUBLE_EQ (osc.getFrequency(), 1.0);
    osc.setFrequency (std::nan (""));
    EXPECT_DOUBLE_EQ (osc.getFrequency(), 1.0);

    // The clamped tone really runs at 21600 Hz: count its sign changes over one second.
    osc.setFrequency (24000.0);
    osc.reset();
    int changes = 0;
    float last = osc.nextSine();
    for (int i = 1; i < (int) rate; ++i)
    {
        const float x = osc.nextSine();
        changes += (x >= 0.0f) != (last >= 0.0f);
        last = x;
    }
    EXPECT_NEAR (changes / 2.0, 21600.0, 2.0);

    // A moved oscillator carries on exactly where the original was.
    skld::ToneOsc a, b;
    for (auto* o : { &a, &b })
    {
        o->setSampleRate (rate);
        o->setFrequency (700.0);
        for (int i = 0; i < 100; ++i)
            o->nextSquare();
    }
    skld::ToneOsc moved (std::move (a));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (moved.nextSquare(), b.nextSquare());
}

TEST (ToneOsc, SquareIsBandLimitedAndSineIsClean)
{
    skld::ToneOsc osc;
    osc.setSampleRate (rate);
    osc.setFrequency (1000.0);
    std::vector<float> square (4800), sine (4800);
    for (auto& x : square)
        x = osc.nextSquare();
    osc.reset();
    for (auto& x : sine)
        x = osc.nextSine();

    // PolyBLEP: the edges pass through intermediate values instead of jumping by 2.
    int intermediate = 0;
    for (float x : square)
        intermediate += std::abs (x) < 0.9f;
    EXPECT_GE (intermediate, 2 * 100 - 2); // at least one soft sample per edge, 100 cycles
    EXPECT_LE (sig::peak (square), 1.0001f);

    const auto reference = sig::sine (1000.0, 1.0f, rate, sine.size());
    for (size_t i = 0; i < sine.size(); ++i)
        ASSERT_NEAR (sine[i], reference[i], 2e-5f) << i;
}

// With no sweep the pitch is the top pitch for every shape, counted in periods.
TEST (SirenVoice, PitchByPeriodCountingForEachShape)
{
    for (auto shape : { skld::voicing::Wail, skld::voicing::Alarm, skld::voicing::Whoop })
        for (double pitch : { 55.0, 700.0, 1760.0 })
        {
            auto v = makeVoice (pitch, 0.0f, shape, 3.0);
            v.gateOn (0.0, 1.0);
            const auto out = render (v, 48000);
            EXPECT_NEAR (sig::frequency (out, 480, out.size(), rate) / pitch, 1.0, 2e-4)
                << "shape " << shape << " at " << pitch << " Hz";
        }
}

// The pitch through one sweep cycle, counted in periods over short windows.
TEST (SirenVoice, SweepShapesMoveThePitchBelowTheTop)
{
    struct Case { Shape shape; float sweep; };
    const Case cases[] = { { skld::voicing::Wail, 24.0f }, { skld::voicing::Wail, 12.0f },
                           { skld::voicing::Alarm, 12.0f }, { skld::voicing::Whoop, 12.0f },
                           { skld::voicing::Whoop, 7.0f } };
    const double top = 1200.0, lfoHz = 0.5; // a two-second cycle
    const size_t cycle = (size_t) (rate / lfoHz);

    for (const auto& c : cases)
    {
        auto v = makeVoice (top, c.sweep, c.shape, lfoHz);
        v.gateOn (0.0, 1.0);
        const auto out = render (v, cycle + cycle / 10);

        for (double p : { 0.02, 0.2, 0.4, 0.6, 0.8, 0.96 })
        {
            const size_t centre = (size_t) (p * (double) cycle), half = 480; // 20 ms windows
            const double measured = sig::frequency (out, centre - half, centre + half, rate);
            const double s = (idealShape (c.shape, p) + 1.0) / 2.0;
            const double expected = top * std::pow (2.0, (s - 1.0) * c.sweep / 12.0);
            EXPECT_NEAR (measured / expected, 1.0, 0.01) << "shape " << c.shape << " sweep " << c.sweep << " phase " << p;
        }

        // Each cycle starts where the first did: Wail jumps back to the top, Whoop to the bottom.
        const double restart = sig::frequency (out, cycle + 480, cycle + 1440, rate);
        const double s0 = (idealShape (c.shape, 0.01) + 1.0) / 2.0;
        EXPECT_NEAR (restart / (top * std::pow (2.0, (s0 - 1.0) * c.sweep / 12.0)), 1.0, 0.02) << "shape " << c.shape;
    }
}

TEST (SirenVoice, AlarmAlternatesBetweenTopAndLowerPitch)
{
    auto v = makeVoice (700.0, 12.0f, skld::voicing::Alarm, 1.0);
    v.gateOn (0.0, 1.0);
    const auto out = render (v, 96000);
    for (int cycleStart : { 0, 48000 })
    {
        EXPECT_NEAR (sig::frequency (out, cycleStart + 1000, cycleStart + 23000, rate), 700.0, 0.5);
        EXPECT_NEAR (sig::frequency (out, cycleStart + 25000, cycleStart + 47000, rate), 350.0, 0.5);
    }
}

TEST (SirenVoice, EnvelopeRisesInFiveAndFallsInThirtyMilliseconds)
{
    // A 1 kHz sine has a peak in every 48 samples: the peaks trace the envelope.
    auto v = makeVoice (1000.0, 0.0f, skld::voicing::Whoop, 1.0);
    v.gateOn (0.0, 1.0);
    auto out = render (v, 4800);
    EXPECT_NEAR (sig::peak (out, 96, 144), 0.5f, 0.1f);    // about halfway up at 2.5 ms
    EXPECT_NEAR (sig::peak (out, 240, 288), 1.0f, 1e-3f);  // full from 5 ms
    EXPECT_NEAR (sig::peak (out, 2400, 4800), 1.0f, 1e-3f);

    v.gateOff();
    EXPECT_FALSE (v.isGateOpen());
    out = render (v, 2400);
    EXPECT_NEAR (sig::peak (out, 696, 744), 0.5f, 0.06f);  // halfway down at 15 ms
    EXPECT_GT (sig::peak (out, 1392, 1440), 0.0f);
    EXPECT_EQ (sig::peak (out, 1442, out.size()), 0.0f);   // over after 30 ms
    EXPECT_TRUE (v.isIdle());

    // Released halfway up, the fall still takes 30 ms from where it was.
    v.gateOn (0.0, 1.0);
    render (v, 120);
    v.gateOff();
    out = render (v, 2400);
    EXPECT_LT (sig::peak (out, 0, 48), 0.52f);
    EXPECT_GT (sig::peak (out, 1392, 1440), 0.0f);
    EXPECT_EQ (sig::peak (out, 1442, out.size()), 0.0f);
}

// The velocity factor scales the sweep rate: the Alarm's switch to the lower pitch comes at
// half its cycle, 1 / (2 * rate * factor) seconds after the start.
TEST (SirenVoice, RateFactorScalesTheSweep)
{
    for (double factor : { 0.5, 1.0, 2.0 })
    {
        auto v = makeVoice (800.0, 12.0f, skld::voicing::Alarm, 1.0);
        v.gateOn (0.0, factor);
        const auto hz = pitchTrace (v, 120000);
        const auto firstLow = std::find_if (hz.begin(), hz.end(), [] (double h) { return h < 600.0; }) - hz.begin();
        EXPECT_NEAR ((double) firstLow, rate / (2.0 * factor), 2.0) << "factor " << factor;
    }
}

TEST (SirenVoice, RestartKeepsTheWaveAndLevelButRestartsTheSweep)
{
    auto restarted = makeVoice (900.0, 12.0f, skld::voicing::Alarm, 1.0);
    auto reference = makeVoice (900.0, 12.0f, skld::voicing::Alarm, 1.0);
    restarted.gateOn (0.0, 1.0);
    reference.gateOn (0.0, 1.0);
    render (restarted, 9600);
    render (reference, 9600);

    restarted.gateOn (0.0, 1.0); // at 0.2 s, still on the top pitch
    const auto a = render (restarted, 33600);
    const auto b = render (reference, 33600);

    // Until the reference's sweep turns down at 0.5 s the two are the same signal: no phase
    // reset and no dip in level.
    for (size_t i = 0; i < 14400; ++i)
        ASSERT_EQ (a[i], b[i]) << i;

    // Then the reference sits on the lower pitch while the restarted sweep is still on top.
    EXPECT_NEAR (sig::frequency (b, 15400, 23000, rate), 450.0, 0.5);
    EXPECT_NEAR (sig::frequency (a, 15400, 23000, rate), 900.0, 0.5);

    // A fresh start after the release begins at phase 0, as on the very first note.
    restarted.gateOff();
    render (restarted, 2000);
    ASSERT_TRUE (restarted.isIdle());
    restarted.gateOn (0.0, 1.0);
    auto fresh = makeVoice (900.0, 12.0f, skld::voicing::Alarm, 1.0);
    fresh.gateOn (0.0, 1.0);
    EXPECT_EQ (render (restarted, 2000), render (fresh, 2000));
}

TEST (SirenVoice, GlideMovesAtOnceAndPitchKnobGlidesOnlyWithoutANote)
{
    auto v = makeVoice (700.0, 0.0f, skld::voicing::Wail, 2.0);
    v.gateOn (0.0, 1.0);
    auto hz = pitchTrace (v, 100);
    EXPECT_DOUBLE_EQ (hz.back(), 700.0);

    // glideTo: the next sample is at the new pitch, and 0 returns to the PITCH setting.
    v.glideTo (440.0, 1.0);
    EXPECT_DOUBLE_EQ (pitchTrace (v, 1)[0], 440.0);
    v.glideTo (0.0, 1.0);
    EXPECT_DOUBLE_EQ (pitchTrace (v, 1)[0], 700.0);

    // PITCH turned with the PITCH setting in charge: 20 ms on a logarithmic path.
    v.set (1400.0, 0.0f, skld::voicing::Wail, 2.0);
    hz = pitchTrace (v, 1200);
    EXPECT_NEAR (hz[479], 700.0 * std::sqrt (2.0), 1.0); // geometric midpoint at 10 ms
    EXPECT_NEAR (hz[959], 1400.0, 1e-6);
    EXPECT_DOUBLE_EQ (hz.back(), 1400.0);

    // With a MIDI note in charge PITCH does nothing, also through the note's release.
    v.gateOn (330.0, 1.0);
    v.set (500.0, 0.0f, skld::voicing::Wail, 2.0);
    EXPECT_DOUBLE_EQ (pitchTrace (v, 1000).back(), 330.0);
    v.gateOff();
    v.set (600.0, 0.0f, skld::voicing::Wail, 2.0);
    EXPECT_DOUBLE_EQ (pitchTrace (v, 1000).back(), 330.0);
    pitchTrace (v, 1000);
    ASSERT_TRUE (v.isIdle());

    // Once the note has died away the PITCH setting is in charge again.
    v.set (600.0, 0.0f, skld::voicing::Wail, 2.0);
    v.gateOn (0.0, 1.0);
    EXPECT_DOUBLE_EQ (pitchTrace (v, 1)[0], 600.0);
}

TEST (SirenVoice, ClampsItsSettings)
{
    // PITCH is held at 55..1760 Hz, the sweep at 0..24 semitones; a note may go beyond.
    auto v = makeVoice (5000.0, 40.0f, skld::voicing::Alarm, 1.0);
    v.gateOn (0.0, 1.0);
    auto hz = pitchTrace (v, 30000);
    EXPECT_DOUBLE_EQ (hz[100], 1760.0);
    EXPECT_NEAR (hz[29000], 1760.0 / 4.0, 1e-9);

    auto low = makeVoice (std::nan (""), 0.0f, skld::voicing::Wail, -3.0);
    low.gateOn (0.0, 1.0);
    hz = pitchTrace (low, 1000);
    EXPECT_DOUBLE_EQ (hz.back(), 55.0);

    // Idle, the voice writes silence.
    SirenVoice idle;
    idle.prepare (rate);
    std::vector<float> out (64, 1.0f);
    idle.process (out.data(), 64);
    EXPECT_EQ (sig::peak (out), 0.0f);
}

TEST (SirenVoice, BlockLengthsLeaveEverySampleAndPitchAsInOneBlock)
{
    // Lengths around the voice's internal runs of 64 and odd ones, with a note glide and a
    // pitch change in between, for each shape.
    const int lengths[] = { 1, 63, 64, 65, 127, 128, 129, 200, 7, 513 };
    for (const auto shape : { Shape::Wail, Shape::Alarm, Shape::Whoop })
    {
        SCOPED_TRACE (shape);
        auto whole = makeVoice (700.0, 12.0f, shape, 7.0);
        auto split = makeVoice (700.0, 12.0f, shape, 7.0);
        whole.gateOn (0.0, 1.0);
        split.gateOn (0.0, 1.0);

        std::vector<float> one, pieces;
        for (int round = 0; round < 2; ++round)
        {
            int total = 0;
            for (const int n : lengths)
            {
                const auto part = render (split, (size_t) n);
                pieces.insert (pieces.end(), part.begin(), part.end());
                total += n;
            }
            const auto block = render (whole, (size_t) total);
            one.insert (one.end(), block.begin(), block.end());
            ASSERT_EQ (whole.getCurrentHz(), split.getCurrentHz());

            for (auto* v : { &whole, &split })
            {
                v->set (440.0, 5.0f, shape, 3.0);
                v->glideTo (523.25, 1.5);
            }
        }

        ASSERT_EQ (one.size(), pieces.size());
        for (size_t i = 0; i < one.size(); ++i)
            ASSERT_EQ (one[i], pieces[i]) << "sample " << i;
        EXPECT_GT (sig::peak (one), 0.5f);
    }
}
