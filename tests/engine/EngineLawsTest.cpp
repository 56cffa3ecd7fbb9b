#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include "EngineRig.h"
#include "SignalTools.h"

using rig::Rig;

namespace
{
    SirenSettings with (float echo, int echoTime = 4, bool sync = true, double bpm = 120.0)
    {
        SirenSettings s;
        s.echo = echo;
        s.echoTime = echoTime;
        s.sync = sync;
        s.bpm = bpm;
        return s;
    }

    // A steady 1 kHz sine siren (Whoop, no sweep), whose amplitude is the siren level.
    void sineSiren (SirenSettings& s)
    {
        s.shape = skld::voicing::Whoop;
        s.sweepSt = 0.0f;
        s.pitchHz = 1000.0f;
    }

    // Renders a FIRE burst of `burst` seconds followed by silence, and returns the left output.
    std::vector<float> burst (Rig& r, double burstSeconds, double totalSeconds)
    {
        r.settings.fire = true;
        auto head = r.silence (r.samples (burstSeconds));
        r.settings.fire = false;
        auto rest = r.silence (r.samples (totalSeconds - burstSeconds));
        head[0].insert (head[0].end(), rest[0].begin(), rest[0].end());
        return head[0];
    }
}

TEST (EngineLaws, EchoTimeAndLfoRate)
{
    struct Case { int echoTime; bool sync; double bpm; double ms; };
    const Case echoCases[] = {
        { 0, true, 300.0, 100.0 },  // 1/8 at 300 BPM
        { 5, true, 20.0, 4000.0 },  // 1/2 at 20 BPM would be 6000 ms
        { 4, true, 120.0, 750.0 },  // 3/8
        { 1, true, 120.0, 1000.0 / 6.0 },
        { 3, false, 90.0, 500.0 },  // SYNC off: the note value at 120 BPM
        { 3, true, 1.0, 500.0 },    // 1 BPM or less counts as 120
        { 3, true, -5.0, 500.0 },
        { -4, true, 120.0, 250.0 }, // index clamped to 1/8
        { 9, true, 120.0, 1000.0 }, // and to 1/2
        { 0, true, 999.0, 30.03003003003003 },
    };
    for (const auto& c : echoCases)
        EXPECT_NEAR (SirenEngine::echoMs (with (0.5f, c.echoTime, c.sync, c.bpm)), c.ms, 1e-9)
            << c.echoTime << " " << c.sync << " " << c.bpm;

    // The shortest echo at any tempo is 5 ms.
    auto fast = with (0.5f, 1, true, 1e6);
    EXPECT_DOUBLE_EQ (SirenEngine::echoMs (fast), 5.0);

    struct Rate { bool sync; int division; float rateHz; double bpm; double hz; };
    const Rate rateCases[] = {
        { true, 2, 2.0f, 120.0, 0.5 },        // 1/1 at 120 BPM
        { true, 7, 2.0f, 120.0, 2.0 },        // 1/4
        { true, 15, 2.0f, 90.0, 12.0 },       // 1/32 at 90 BPM
        { true, 0, 2.0f, 0.0, 1.0 / 8.0 },    // 4 bars at 120
        { true, 40, 2.0f, 120.0, 16.0 },      // clamped to 1/32
        { false, 7, 3.5f, 60.0, 3.5 },
        { false, 7, 0.01f, 60.0, 0.1 },
        { false, 7, 90.0f, 60.0, 40.0 },
    };
    for (const auto& c : rateCases)
    {
        SirenSettings s;
        s.sync = c.sync;
        s.division = c.division;
        s.rateHz = c.rateHz;
        s.bpm = c.bpm;
        EXPECT_NEAR (SirenEngine::cyclesPerSecond (s), c.hz, 1e-6) << c.sync << " " << c.division << " " << c.rateHz;
    }
}

TEST (EngineLaws, FeedbackReturnAndTail)
{
    struct Case { float echo; float fb; float ret; double tail; };
    const Case cases[] = {
        { -1.0f, 0.3f, 1.2589254f, 3.03 },
        { 0.0f, 0.3f, 1.2589254f, 3.03 },
        { 0.55f, 0.74f, 1.0f, 20.99 },
        { 0.7f, 0.86f, std::sqrt ((1.0f - 0.86f * 0.86f) / 0.45239997f), 0.0 },
        { 0.8876f, 1.0f, 0.35481337f, 30.0 },
        { 1.0f, 1.0666667f, 0.35481337f, 30.0 },
        { 3.0f, 1.0666667f, 0.35481337f, 30.0 },
    };
    for (const auto& c : cases)
    {
        const float fb = SirenEngine::feedbackFor (c.echo);
        EXPECT_NEAR (fb, c.fb, 2e-4f) << c.echo;
        EXPECT_NEAR (SirenEngine::echoReturnFor (fb), c.ret, 1e-4f) << c.echo;
        if (c.tail > 0.0)
        {
            EXPECT_NEAR (SirenEngine::tailSeconds (with (c.echo)), c.tail, 0.005) << c.echo;
        }
    }

    // Loop gain rises with ECHO and passes 1 near 0.8876, where the loop runs away.
    float last = 0.0f;
    for (float e = 0.0f; e <= 1.0f; e += 0.01f)
    {
        const float fb = SirenEngine::feedbackFor (e);
        EXPECT_GT (fb, last);
        EXPECT_EQ (fb >= 1.0f, e >= 0.8877f) << e;
        last = fb;
    }

    // The tail: echo time times the passes to fall 60 dB, plus release and spring.
    EXPECT_NEAR (SirenEngine::tailSeconds (with (0.55f, 0, true, 300.0)),
                 0.1 * (1.0 + 60.0 / (-20.0 * std::log10 (0.74))) + 3.03, 1e-4);
    EXPECT_DOUBLE_EQ (SirenEngine::tailSeconds (with (0.85f, 5, true, 20.0)), 30.0); // held at 30 s
}

TEST (EngineLaws, SirenLevelClosedForm)
{
    SirenSettings s;
    const float base = 0.5f * 2.0f * 0.028248798f;
    EXPECT_NEAR (SirenEngine::sirenLevel (s), base, 2e-6f); // spring term and 3/8 trim are 1 at the defaults

    s.shape = skld::voicing::Whoop;
    EXPECT_NEAR (sig::db (SirenEngine::sirenLevel (s) / base), 3.0, 1e-4);

    s = SirenSettings();
    s.spring = 0.0f;
    EXPECT_NEAR (SirenEngine::sirenLevel (s) / base, std::sqrt (1.6385043f), 1e-5f);
    s.spring = 1.0f;
    EXPECT_NEAR (SirenEngine::sirenLevel (s) / base, std::sqrt (1.6385043f / 4.98f), 1e-5f);

    s = SirenSettings();
    s.echoTime = 5;
    EXPECT_NEAR (sig::db (SirenEngine::sirenLevel (s) / base), 0.73, 1e-4);
    s.echo = 0.1f; // send 0.4: the trim in proportion
    EXPECT_NEAR (sig::db (SirenEngine::sirenLevel (s) / base), 0.4 * 0.73, 1e-4);
    s.echo = 0.0f;
    EXPECT_NEAR (SirenEngine::sirenLevel (s), base, 1e-7f);

    s.mix = 3.0f;
    EXPECT_NEAR (SirenEngine::sirenLevel (s), 2.0f * base, 1e-6f);
    s.mix = -1.0f;
    EXPECT_EQ (SirenEngine::sirenLevel (s), 0.0f);
}

// The siren level heard: the amplitude of a steady sine siren before its first echo.
TEST (EngineLaws, SirenLevelBySignal)
{
    // The spring stays at 0 here: its reverb would add its return to the measured window (the
    // spring term of the law is checked in closed form above).
    struct Case { float mix, echo; int echoTime; int shape; };
    const Case cases[] = {
        { 0.5f, 0.0f, 4, skld::voicing::Whoop },  { 1.0f, 0.0f, 4, skld::voicing::Whoop },
        { 0.25f, 0.0f, 4, skld::voicing::Whoop }, { 0.5f, 0.55f, 0, skld::voicing::Whoop },
        { 0.5f, 0.55f, 1, skld::voicing::Whoop }, { 0.5f, 0.55f, 2, skld::voicing::Whoop },
        { 0.5f, 0.55f, 3, skld::voicing::Whoop }, { 0.5f, 0.55f, 5, skld::voicing::Whoop },
        { 0.5f, 0.1f, 5, skld::voicing::Whoop },  { 0.8f, 0.0f, 4, skld::voicing::Wail },
        { 0.8f, 0.0f, 4, skld::voicing::Alarm },
    };
    for (const auto& c : cases)
    {
        Rig r;
        sineSiren (r.settings);
        r.settings.shape = c.shape;
        r.settings.mix = c.mix;
        r.settings.spring = 0.0f;
        r.settings.echo = c.echo;
        r.settings.echoTime = c.echoTime;
        r.settings.fire = true;
        const auto out = r.silence (r.samples (0.15));
        // A sine's peak is its amplitude; the square's flat top is its level (tilted by about
        // 0.1 dB by the wet path's 10 Hz high-pass). Whoop's 3 dB lift makes its sine peak as
        // high as the square shapes' at the same MIX.
        const double measured = sig::peak (out[0], r.samples (0.05), r.samples (0.15));
        const double tolerance = c.shape == skld::voicing::Whoop ? 0.02 : 0.15;
        EXPECT_NEAR (sig::db (measured / SirenEngine::sirenLevel (r.settings)), 0.0, tolerance)
            << "mix " << c.mix << " echo " << c.echo << " time " << c.echoTime << " shape " << c.shape;
    }
}

// The echo loop heard: the first echo relative to the dry burst is send x return, each
// further echo relative to the one before is the loop gain (the in-loop filters take about
// 0.2 % at 1 kHz).
TEST (EngineLaws, FeedbackAndReturnBySignal)
{
    for (float echo : { 0.1f, 0.4f, 0.55f, 0.7f, 0.85f })
    {
        Rig r;
        sineSiren (r.settings);
        r.settings.spring = 0.0f;
        r.settings.echo = echo;
        r.settings.echoTime = 3; // 1/4 at 120 BPM: 24000 samples
        const auto out = burst (r, 0.1, 2.1);

        auto level = [&] (int k) { return (double) sig::peak (out, (size_t) (k * 24000 + 600), (size_t) (k * 24000 + 4200)); };
        const double fb = SirenEngine::feedbackFor (echo);
        const double send = std::min (1.0, 4.0 * echo);
        const double ret = SirenEngine::echoReturnFor ((float) fb);

        EXPECT_NEAR (level (1) / level (0) / (send * ret), 1.0, 0.006) << "echo " << echo;
        for (int k = 2; k <= 4; ++k)
            EXPECT_NEAR (level (k) / level (k - 1) / fb, 1.0, 0.006) << "echo " << echo << " pass " << k;
    }
}

TEST (EngineLaws, EchoTimeBySignal)
{
    struct Case { int echoTime; bool sync; double bpm; double ms; };
    const Case cases[] = { { 0, true, 300.0, 100.0 }, { 1, true, 120.0, 1000.0 / 6.0 }, { 3, false, 75.0, 500.0 },
                           { 3, true, 0.0, 500.0 }, { 5, true, 20.0, 4000.0 } };
    for (const auto& c : cases)
    {
        Rig r;
        sineSiren (r.settings);
        r.settings.spring = 0.0f;
        r.settings.echoTime = c.echoTime;
        r.settings.sync = c.sync;
        r.settings.bpm = c.bpm;
        const double burstSeconds = 0.03;
        const auto out = burst (r, burstSeconds, c.ms / 1000.0 + 0.2);

        // The lag at which the echo best matches the dry burst (the loop shortens the delay by
        // its flutter depth, about 1.5 samples).
        const long dryLength = r.samples (burstSeconds + 0.03);
        const long expected = (long) std::lround (c.ms * 48.0);
        long bestLag = 0;
        double best = -1.0;
        for (long lag = expected - 60; lag <= expected + 60; ++lag)
        {
            double sum = 0.0;
            for (long i = 0; i < dryLength; ++i)
                sum += (double) out[(size_t) i] * out[(size_t) (i + lag)];
            if (sum > best)
            {
                best = sum;
                bestLag = lag;
            }
        }
        EXPECT_NEAR ((double) bestLag, c.ms * 48.0 - 1.47, 3.0) << c.echoTime << " at " << c.bpm;
    }
}

// Past the tail the host is told about, the echoes have fallen by more than 60 dB.
TEST (EngineLaws, TailCoversTheEchoes)
{
    for (const auto& s : { with (0.55f, 4), with (0.3f, 0), with (0.0f, 4) })
    {
        Rig r;
        r.settings.echo = s.echo;
        r.settings.echoTime = s.echoTime;
        r.settings.spring = 0.0f;
        const double tail = SirenEngine::tailSeconds (r.settings);
        const auto out = burst (r, 0.1, tail + 0.5);
        const float dry = sig::peak (out, 0, (size_t) r.samples (0.1));
        EXPECT_LT (sig::peak (out, (size_t) r.samples (tail)), dry * 0.001f) << "echo " << s.echo;
    }
}
