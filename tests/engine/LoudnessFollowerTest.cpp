#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>
#include "EngineRig.h"
#include "SignalTools.h"
#include "engine/Finite.h"
#include "engine/LoudnessFollower.h"

using skld::LoudnessFollower;

namespace
{
    constexpr double rate = 48000.0;

    // Peak amplitude of a 1 kHz sine at a momentary loudness: on one channel, a full-scale
    // sine measures -3.01 LUFS (K-weighting is 0 dB at 1 kHz).
    float amplitudeFor (double lufs) { return (float) std::pow (10.0, (lufs + 3.0103) / 20.0); }

    struct Feed
    {
        LoudnessFollower follower;
        std::vector<float> gain;
        size_t phase = 0;

        Feed() { EXPECT_TRUE (follower.prepare (rate)); }

        // Feeds `seconds` of a 1 kHz sine (0 amplitude: silence) in 512-sample blocks.
        void sine (double lufs, double seconds, bool silent = false)
        {
            const auto n = (size_t) std::lround (seconds * rate);
            const float a = silent ? 0.0f : amplitudeFor (lufs);
            std::vector<float> x (n);
            for (size_t i = 0; i < n; ++i, ++phase)
                x[i] = a * (float) std::sin (2.0 * 3.14159265358979323846 * 1000.0 * (double) phase / rate);
            feed (x, x);
        }

        void silence (double seconds) { sine (0.0, seconds, true); }

        void feed (const std::vector<float>& left, const std::vector<float>& right)
        {
            gain.resize (left.size());
            for (size_t start = 0; start < left.size(); start += 512)
            {
                const int n = (int) std::min<size_t> (512, left.size() - start);
                follower.process (left.data() + start, right.data() + start, gain.data() + start, n);
            }
        }

        double lastGainDb() const { return sig::db (gain.back()); }
    };
}

// A steady track at L LUFS moves the siren by L + 21.09 dB, within 12 dB either way.
TEST (LoudnessFollower, FollowsAnalyticEbuLevels)
{
    struct Case { double lufs, gainDb; };
    for (const auto& c : { Case { -21.09, 0.0 }, Case { -15.09, 6.0 }, Case { -27.09, -6.0 }, Case { -18.0, 3.09 },
                           Case { -9.09, 12.0 }, Case { -3.0, 12.0 }, Case { -33.09, -12.0 }, Case { -45.0, -12.0 } })
    {
        Feed f;
        f.sine (c.lufs, 3.0);
        EXPECT_NEAR (f.follower.targetGainDb(), c.gainDb, 0.05) << c.lufs << " LUFS";
        EXPECT_NEAR (f.lastGainDb(), c.gainDb, 0.05) << c.lufs << " LUFS";
    }

    // The measure is of (left + right) / 2: a sine on one side only is 6 dB quieter.
    Feed f;
    const auto x = sig::sine (1000.0, amplitudeFor (-15.09), rate, (size_t) (3 * rate));
    f.feed (x, std::vector<float> (x.size(), 0.0f));
    EXPECT_NEAR (f.lastGainDb(), 0.0, 0.05);
}

TEST (LoudnessFollower, RampsMultiplicativelyTowardsItsTarget)
{
    Feed f;
    f.sine (-15.09, 0.099); // the first 100 ms after reset do not count
    for (float g : f.gain)
        ASSERT_EQ (g, 1.0f);
    f.sine (-15.09, 0.5);
    // Rising towards +6 dB without overshoot, most of the way within a quarter second.
    EXPECT_GT (f.lastGainDb(), 5.0);
    for (size_t i = 1; i < f.gain.size(); ++i)
        ASSERT_GE (f.gain[i], f.gain[i - 1] * 0.99999f) << i;
    EXPECT_LE (f.lastGainDb(), 6.05);
}

TEST (LoudnessFollower, GatesSilenceAndQuietPassages)
{
    {
        // Silence, and a track below about -60.7 LUFS, leave the gain where it was once the
        // 400 ms window has passed the end of the track (and the 250 ms ramp has arrived).
        Feed f;
        f.sine (-15.09, 2.0);
        f.silence (1.0);
        const float held = f.gain.back();
        EXPECT_NEAR (sig::db (held), 6.0, 0.5);
        f.silence (2.0);
        EXPECT_EQ (f.gain.back(), held);
        f.sine (-66.0, 3.0);
        EXPECT_EQ (f.gain.back(), held);
    }
    {
        // A passage more than 10 dB below the running mean does not count; 5 dB below does.
        Feed f;
        f.sine (-15.09, 3.0);
        f.sine (-30.0, 1.0);
        const float held = f.gain.back();
        EXPECT_NEAR (sig::db (held), 6.0, 0.5);
        f.sine (-30.0, 2.0);
        EXPECT_EQ (f.gain.back(), held);
        f.sine (-20.09, 3.0);
        EXPECT_LT (f.lastGainDb(), sig::db (held) - 1.0);
        EXPECT_GT (f.lastGainDb(), 1.0);
    }
    {
        // From the start, a quiet track never moves the gain.
        Feed f;
        f.sine (-66.0, 2.0);
        for (float g : f.gain)
            ASSERT_EQ (g, 1.0f);
    }
    {
        // reset forgets the mean and returns to unity at once.
        Feed f;
        f.sine (-9.0, 1.0);
        EXPECT_GT (f.lastGainDb(), 6.0);
        f.follower.reset();
        f.silence (0.5);
        EXPECT_EQ (f.gain.front(), 1.0f);
    }
}

TEST (LoudnessFollower, NonFiniteInputCountsAsSilence)
{
    Feed dirty, clean;
    auto x = sig::sine (1000.0, amplitudeFor (-18.0), rate, (size_t) (2 * rate));
    auto y = x;
    for (size_t i : { 5ul, 6000ul, 6001ul, 40000ul, 70000ul })
    {
        x[i] = (i % 2) ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
        y[i] = 0.0f;
    }
    dirty.feed (x, x);
    clean.feed (y, y);
    EXPECT_EQ (dirty.gain, clean.gain);
    EXPECT_NEAR (dirty.lastGainDb(), 3.09, 0.1);

    // Huge finite samples whose sum overflows count as silence too.
    Feed huge;
    std::vector<float> big (48000, std::numeric_limits<float>::max());
    huge.feed (big, big);
    for (float g : huge.gain)
        ASSERT_TRUE (std::isfinite (g));
}

// Without a meter (no meter is made for the rate) the follower stays at unity gain instead of
// using a missing meter.
TEST (LoudnessFollower, FailedMeterLeavesUnityGain)
{
    LoudnessFollower follower;
    EXPECT_FALSE (follower.prepare (8.0));
    EXPECT_FALSE (follower.isMeasuring());
    const auto x = sig::sine (1.0, 0.9f, 8.0, 4096);
    std::vector<float> gain (x.size(), 0.0f);
    follower.process (x.data(), x.data(), gain.data(), (int) x.size());
    for (float g : gain)
        ASSERT_EQ (g, 1.0f);

    // A later prepare at a usable rate measures again.
    EXPECT_TRUE (follower.prepare (44100.0));
    EXPECT_TRUE (follower.isMeasuring());

    // The engine at such a rate still renders, and the track does not move its siren.
    rig::Rig loud (8.0, 16, 2), quiet (8.0, 16, 2);
    for (auto* r : { &loud, &quiet })
        r->settings.fire = true;
    auto track = rig::noise (2, 400, 0.9f);
    auto io = track;
    loud.render (io, 16);
    const auto still = quiet.silence (400, 16);
    for (size_t i = 0; i < track[0].size(); ++i)
        ASSERT_NEAR (io[0][i] - track[0][i], still[0][i], 1e-6f) << i;
}

// Through the engine: a track at -15.09 LUFS lifts the siren's wet signal by 6 dB against a
// silent track.
TEST (LoudnessFollower, EngineWetSignalFollowsTheTrack)
{
    rig::Rig withTrack, silent;
    for (auto* r : { &withTrack, &silent })
    {
        r->settings.fire = true;
        r->settings.echo = 0.0f;
    }
    const auto x = sig::sine (1000.0, amplitudeFor (-15.09), rate, (size_t) (3 * rate));
    rig::Channels track = { x, x };
    auto io = track;
    withTrack.render (io, 512);
    const auto reference = silent.silence ((long) x.size());

    std::vector<float> wet (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        wet[i] = io[0][i] - track[0][i];
    const size_t from = (size_t) (2.0 * rate);
    EXPECT_NEAR (sig::db (sig::rms (wet, from) / sig::rms (reference[0], from)), 6.0, 0.1);
}

// A non-finite sample is kept out of a filter's state on the way in, and out of the signal
// on the way out: the filter then carries on as if it had seen silence.
TEST (FiniteGuard, KeepsFilterStateClean)
{
    juce::dsp::FirstOrderTPTFilter<float> guarded, reference, bare;
    for (auto* f : { &guarded, &reference, &bare })
    {
        f->prepare ({ rate, 512, 1 });
        f->setType (juce::dsp::FirstOrderTPTFilterType::highpass);
        f->setCutoffFrequency (10.0f);
    }
    const auto x = sig::sine (300.0, 0.5f, rate, 2000);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const float in = i == 700 ? std::numeric_limits<float>::quiet_NaN() : x[i];
        const float a = skld::filterFinite (guarded, 0, in);
        const float b = reference.processSample (0, i == 700 ? 0.0f : x[i]);
        const float c = bare.processSample (0, in);
        ASSERT_EQ (a, b) << i;
        if (i > 700)
        {
            ASSERT_FALSE (std::isfinite (c)) << "an unguarded filter stays poisoned, " << i;
        }
    }
}
