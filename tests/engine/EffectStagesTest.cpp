// The three effect stages on their own: how they drive their hosted effects (with counting
// stand-ins put into the registry), how they behave when the registry has no effect for
// them, and the echo loop's timing, chunking, glide and runaway on signals.

#include "StageTestSupport.h"
#include "engine/DubLoop.h"
#include "engine/SendStage.h"

using namespace stagetest;
using Calls = std::vector<std::string>;

namespace
{
    skld::LoopSettings engineLoop (double delaySamples)
    {
        skld::LoopSettings s; // the defaults are the engine's own settings
        s.delayL = s.delayR = delaySamples;
        return s;
    }

    // Settings that leave an impulse's timing readable: widest filters, no flutter.
    skld::LoopSettings openLoop (double delaySamples, double rate, float flutter)
    {
        auto s = engineLoop (delaySamples);
        s.hpHz = 10.0f;
        s.lpHz = 0.45f * (float) rate;
        s.flutter = flutter;
        return s;
    }

    double depthFor (double rate, float flutter)
    {
        const double f = flutter;
        return std::min (498.0, rate / 44100.0 * (f * f * f * f) * 90.0);
    }

    // Stereo send, per-sample feedback and the loop's echo for one run.
    struct LoopSignals
    {
        std::vector<float> inL, inR, feedback, outL, outR;

        LoopSignals (int n, float fb) : inL ((size_t) n), inR ((size_t) n), feedback ((size_t) n, fb),
                                        outL ((size_t) n), outR ((size_t) n) {}

        int size() const { return (int) inL.size(); }

        void run (skld::DubLoop& loop, int from, int count)
        {
            loop.process (inL.data() + from, inR.data() + from, feedback.data() + from,
                          outL.data() + from, outR.data() + from, count);
        }

        void runInBlocks (skld::DubLoop& loop, int block)
        {
            for (int i = 0; i < size(); i += block)
                run (loop, i, std::min (block, size() - i));
        }

        void noiseBurst (int length, float level, juce::int64 seed = 7)
        {
            juce::Random random (seed);
            for (int i = 0; i < std::min (length, size()); ++i)
            {
                inL[(size_t) i] = level * (2.0f * random.nextFloat() - 1.0f);
                inR[(size_t) i] = level * (2.0f * random.nextFloat() - 1.0f);
            }
        }
    };

    // Sample positions (counted in processed frames) at which parameter `index` was sent.
    std::vector<int> sendPositions (const EffectLog& log, int index)
    {
        std::vector<int> positions;
        int position = 0;
        const auto prefix = "p" + std::to_string (index) + "=";
        for (auto& call : log.calls)
        {
            if (call.rfind ("process ", 0) == 0)
                position += std::stoi (call.substr (8));
            else if (call.rfind (prefix, 0) == 0)
                positions.push_back (position);
        }
        return positions;
    }

    int firstNonZero (const std::vector<float>& x)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != 0.0f)
                return (int) i;
        return -1;
    }

    int crossings (const std::vector<float>& x, int from, int to)
    {
        int count = 0;
        for (int i = from + 1; i < to; ++i)
            if ((x[(size_t) i - 1] < 0.0f) != (x[(size_t) i] < 0.0f))
                ++count;
        return count;
    }

    float largestStep (const std::vector<float>& x, int from, int to)
    {
        float step = 0.0f;
        for (int i = from + 1; i < to; ++i)
            step = std::max (step, std::abs (x[(size_t) i] - x[(size_t) i - 1]));
        return step;
    }

    const Calls loopFlutterReset (const std::string& rate) { return { "reset", "rate " + rate, "p2=1" }; }
    const Calls fullyWetReset (const std::string& rate) { return { "reset", "rate " + rate, "p1=0", "p3=1" }; }
}

//==============================================================================
class StageProtocol : public ::testing::Test
{
protected:
    RegistrySwap registry;
};

TEST_F (StageProtocol, EachStageSeedsItsEffectFromScopeAndPath)
{
    auto& flutter = registry.fake ("TapeFlutter");
    auto& density = registry.fake ("DensitySaturator");
    auto& drive = registry.fake ("Drive");
    auto& reverb = registry.fake ("AllpassReverb");

    skld::DubLoop loop ("Skelder", "loop");
    skld::SendDrive send ("Skelder", "send.drive");
    skld::SpringReturn spring ("Skelder", "spring");

    using kelvara::hosted::seedFor;
    EXPECT_EQ (flutter.seed, seedFor ("TapeFlutter", { "Skelder", "loop.wobble" }));
    EXPECT_EQ (density.seed, seedFor ("DensitySaturator", { "Skelder", "loop.saturation" }));
    EXPECT_EQ (drive.seed, seedFor ("Drive", { "Skelder", "send.drive" }));
    EXPECT_EQ (reverb.seed, seedFor ("AllpassReverb", { "Skelder", "spring" }));

    // Construction only creates them; nothing is sent before prepare.
    for (auto* log : { &flutter, &density, &drive, &reverb })
        EXPECT_TRUE (log->calls.empty());
}

// The loop with counting stand-ins for its two effects.
class LoopProtocol : public StageProtocol
{
protected:
    EffectLog& flutter = registry.fake ("TapeFlutter");
    EffectLog& density = registry.fake ("DensitySaturator");
    skld::DubLoop loop { "Skelder", "loop" };

    void forget()
    {
        flutter.clear();
        density.clear();
    }

    // Prepared at 48 kHz with the engine's settings, one block run, the calls so far forgotten.
    void settle (double delay)
    {
        loop.prepare (48000.0, 512, 4.0);
        loop.set (engineLoop (delay));
        loop.snap();
        LoopSignals signals (1024, 0.5f);
        signals.run (loop, 0, 1024);
        forget();
    }

    void expectResetCalls (const std::string& rate)
    {
        EXPECT_EQ (flutter.calls, loopFlutterReset (rate));
        EXPECT_EQ (density.calls, fullyWetReset (rate));
    }
};

TEST_F (LoopProtocol, RateAndFixedParametersGoAgainAfterEveryReset)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        const auto rateText = juce::String (rate).toStdString();
        forget();
        loop.prepare (rate, 512, 4.0);
        expectResetCalls (rateText);

        forget();
        loop.reset();
        expectResetCalls (rateText);
    }
}

TEST_F (LoopProtocol, RunningParametersGoOnceAfterEachReset)
{
    settle (18000.0);
    loop.reset();

    const std::vector<std::pair<int, float>> flutterRunning { { 0, 0.35f }, { 1, 0.5f } };
    const std::vector<std::pair<int, float>> densityRunning { { 0, 0.325f }, { 2, 1.0f / 1.3606f } };

    for (int round = 0; round < 2; ++round)
    {
        forget();
        LoopSignals signals (4096, 0.5f);
        signals.noiseBurst (512, 0.5f);
        signals.run (loop, 0, 4096);

        // Sent ahead of the first chunk, then never again while nothing changes.
        EXPECT_EQ (flutter.parameters, flutterRunning);
        EXPECT_EQ (density.parameters, densityRunning);
        ASSERT_GE (flutter.calls.size(), 3u);
        EXPECT_EQ (flutter.calls[2].rfind ("process", 0), 0u);

        forget();
        loop.set (engineLoop (18000.0));
        signals.run (loop, 0, 4096);
        EXPECT_TRUE (flutter.parameters.empty());
        EXPECT_TRUE (density.parameters.empty());

        // After a reset the same, unchanged values go again.
        forget();
        loop.reset();
        expectResetCalls ("48000");
    }
}

TEST_F (LoopProtocol, AFlutterSpeedChangeAloneReachesTheFlutter)
{
    settle (18000.0);
    auto faster = engineLoop (18000.0);
    faster.flutterSpeed = 0.8f;
    loop.set (faster);
    LoopSignals signals (1024, 0.5f);
    signals.run (loop, 0, 1024);
    EXPECT_EQ (flutter.parameters, (std::vector<std::pair<int, float>> { { 0, 0.35f }, { 1, 0.8f } }));
    EXPECT_TRUE (density.parameters.empty());
}

TEST_F (LoopProtocol, ARampIsSentOncePerChunkInChunksTheDelayAllows)
{
    settle (240.0);
    auto more = engineLoop (240.0);
    more.flutter = 0.6f; // ramps over 50 ms (2400 samples); the shorter delay glides over 200 ms
    loop.set (more);
    LoopSignals signals (9600, 0.5f);
    signals.run (loop, 0, 9600);

    // Every chunk passes each effect once, never longer than 128 samples nor than the
    // shortest delay in play less four.
    const auto shortest = std::floor (240.0 - depthFor (48000.0, 0.6f));
    int total = 0;
    for (auto frames : flutter.frames)
    {
        EXPECT_LE (frames, 128);
        EXPECT_LE (frames, (int) shortest - 4);
        total += frames;
    }
    EXPECT_EQ (total, 9600);
    EXPECT_EQ (density.frames, flutter.frames);

    // The flutter amount rises chunk by chunk to its target, then nothing more is sent.
    std::vector<float> sentFlutter;
    for (auto& [index, value] : flutter.parameters)
        if (index == 0)
            sentFlutter.push_back (value);
    ASSERT_GE (sentFlutter.size(), 2400u / 128u);
    for (size_t i = 1; i < sentFlutter.size(); ++i)
        EXPECT_GT (sentFlutter[i], sentFlutter[i - 1]);
    EXPECT_EQ (sentFlutter.back(), 0.6f);
    EXPECT_LT (sendPositions (flutter, 0).back(), 2400);
    EXPECT_TRUE (density.parameters.empty());
}

TEST_F (StageProtocol, SendDriveFollowsTheSameRules)
{
    auto& drive = registry.fake ("Drive");
    skld::SendDrive send ("Skelder", "send.drive");
    std::vector<float> left (512), right (512);

    send.prepare (96000.0);
    EXPECT_EQ (drive.calls, fullyWetReset ("96000"));

    drive.clear();
    send.prepare (48000.0);
    EXPECT_EQ (drive.calls, fullyWetReset ("48000"));

    send.set (0.25f, 1.25f);
    send.snap();
    for (int round = 0; round < 2; ++round)
    {
        drive.clear();
        send.process (left.data(), right.data(), 512);
        EXPECT_EQ (drive.calls, (Calls { "p0=0.25", "p2=0.8", "process 512" }));

        drive.clear();
        send.set (0.25f, 1.25f);
        send.process (left.data(), right.data(), 512);
        EXPECT_EQ (drive.calls, (Calls { "process 512" }));

        drive.clear();
        send.reset();
        EXPECT_EQ (drive.calls, fullyWetReset ("48000"));
    }

    // A new drive ramps over 50 ms and is sent with every call until it arrives.
    send.process (left.data(), right.data(), 512);
    drive.clear();
    send.set (0.5f, 1.25f);
    for (int i = 0; i < 8; ++i)
        send.process (left.data(), right.data(), 512);
    EXPECT_EQ (sendPositions (drive, 0), (std::vector<int> { 0, 512, 1024, 1536, 2048 }));
    EXPECT_EQ (drive.parameters[drive.parameters.size() - 2], (std::pair<int, float> { 0, 0.5f }));
}

TEST_F (StageProtocol, SpringSetsItsFixedParametersAndTunesOnSilenceAfterEveryReset)
{
    auto& reverb = registry.fake ("AllpassReverb");
    skld::SpringReturn spring ("Skelder", "spring");

    Calls expected { "reset", "rate 48000", "p0=0.25", "p1=0.5", "p2=0.25", "p3=1" };
    expected.insert (expected.end(), 32, "process 1");

    spring.prepare (48000.0, 512, 0.25f, 0.5f, 0.25f, 100.0f);
    EXPECT_EQ (reverb.calls, expected);
    for (auto& [l, r] : reverb.firstInputs)
        EXPECT_TRUE (l == 0.0f && r == 0.0f);

    std::vector<float> left (512, 0.1f), right (512, 0.1f);
    spring.returnLevel.setCurrentAndTargetValue (1.0f);
    reverb.clear();
    spring.process (left.data(), right.data(), 512);
    EXPECT_EQ (reverb.calls, (Calls { "process 512" }));

    reverb.clear();
    spring.reset();
    EXPECT_EQ (reverb.calls, expected);
}

//==============================================================================
class MissingEffects : public ::testing::Test
{
protected:
    MissingEffects() { registry.removeAll(); }
    RegistrySwap registry;
};

TEST_F (MissingEffects, SendStaysUndrivenAndSpringAddsNothing)
{
    skld::SendDrive send ("Skelder", "send.drive");
    skld::SpringReturn spring ("Skelder", "spring");
    send.prepare (48000.0);
    send.set (0.25f, 1.25f);
    send.snap();
    spring.prepare (48000.0, 512, 0.25f, 0.5f, 0.25f, 100.0f);
    spring.returnLevel.setCurrentAndTargetValue (1.6218101f);

    LoopSignals signals (512, 0.0f);
    signals.noiseBurst (512, 0.8f);
    auto left = signals.inL, right = signals.inR;
    send.process (left.data(), right.data(), 512);
    spring.process (left.data(), right.data(), 512);
    EXPECT_EQ (left, signals.inL);
    EXPECT_EQ (right, signals.inR);
}

TEST_F (MissingEffects, LoopStillFiltersAndLimits)
{
    skld::DubLoop loop ("Skelder", "loop");
    loop.prepare (48000.0, 512, 4.0);
    loop.set (engineLoop (480.0));
    loop.snap();

    // Steady tones through one pass: the band between the filters passes, the edges do not,
    // and a hot tone is held at the limiter and clip.
    struct Case { float hz, level, lowest, highest; };
    for (auto c : { Case { 1000.0f, 0.5f, 0.4f, 0.55f }, Case { 30.0f, 0.5f, 0.0f, 0.05f },
                    Case { 15000.0f, 0.5f, 0.0f, 0.1f }, Case { 1000.0f, 4.0f, 0.5f, 1.0f } })
    {
        loop.reset();
        LoopSignals signals (48000, 0.0f);
        for (int i = 0; i < signals.size(); ++i)
            signals.inL[(size_t) i] = signals.inR[(size_t) i]
                = c.level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * c.hz * i / 48000.0);
        signals.runInBlocks (loop, 512);
        const auto peak = peakOf (signals.outL.data() + 24000, 24000);
        EXPECT_GE (peak, c.lowest) << c.hz << " Hz at " << c.level;
        EXPECT_LE (peak, c.highest) << c.hz << " Hz at " << c.level;
        EXPECT_EQ (signals.outL, signals.outR);
    }
}

//==============================================================================
// Echo timing with the loop's own parts: exact to the sample.
class EchoTiming : public ::testing::TestWithParam<double>
{
protected:
    EchoTiming() { registry.removeAll(); }

    // The loop's answer to one impulse with the given settings and no feedback.
    std::vector<float> impulseEcho (const skld::LoopSettings& settings, int length)
    {
        skld::DubLoop loop ("Skelder", "loop");
        loop.prepare (GetParam(), 512, 4.0);
        loop.set (settings);
        loop.snap();
        LoopSignals signals (length, 0.0f);
        signals.inL[0] = signals.inR[0] = 0.25f;
        signals.runInBlocks (loop, 512);
        EXPECT_EQ (signals.outL, signals.outR);
        return signals.outL;
    }

    RegistrySwap registry;
};

TEST_P (EchoTiming, FirstEchoArrivesAtTheDelayLessTheFlutterDepth)
{
    const auto rate = GetParam();
    for (double ms : { 5.0, 375.0 })
    {
        const auto delay = std::round (ms * rate / 1000.0);
        const auto length = (int) delay + 256;

        // Without flutter an integral delay lands the echo exactly on that sample.
        const auto plain = impulseEcho (openLoop (delay, rate, 0.0f), length);
        EXPECT_EQ (firstNonZero (plain), (int) delay);

        // With flutter 0.35 the line is shortened by the flutter's depth, which the flutter
        // adds back on its pass; the loop alone thus answers as a plain loop that much shorter.
        const auto depth = depthFor (rate, 0.35f);
        const auto shortened = impulseEcho (openLoop (delay, rate, 0.35f), length);
        const auto reference = impulseEcho (openLoop (delay - depth, rate, 0.0f), length);
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR (shortened[(size_t) i], reference[(size_t) i], 1e-7f) << i;
        EXPECT_EQ (firstNonZero (shortened), (int) std::floor (delay - depth) - 1);
    }
    EXPECT_NEAR (depthFor (48000.0, 0.35f), 1.47, 0.005);
}

INSTANTIATE_TEST_SUITE_P (Rates, EchoTiming, ::testing::Values (44100.0, 48000.0, 96000.0));

//==============================================================================
// Signal behaviour of the whole loop, run with whatever the registry holds.
class LoopSignal : public ::testing::Test
{
protected:
    static void prepared (skld::DubLoop& loop, const skld::LoopSettings& s, double rate = 48000.0)
    {
        loop.prepare (rate, 512, 4.0);
        loop.set (s);
        loop.snap();
    }
};

TEST_F (LoopSignal, ChunksNeverReadWhatTheyWriteDownToTheShortestDelay)
{
    // One sample per call makes every chunk one sample long: the reference.
    for (double delay : { 2.0, 8.0, 9.5, 13.0, 240.0, 700.0 })
    {
        skld::DubLoop whole ("Skelder", "loop"), single ("Skelder", "loop");
        auto settings = engineLoop (delay);
        prepared (whole, settings);
        prepared (single, settings);

        LoopSignals a (24000, 0.98f), b (24000, 0.98f);
        a.noiseBurst (24000, 0.2f);
        b.noiseBurst (24000, 0.2f);
        a.runInBlocks (whole, 4096);
        b.runInBlocks (single, 1);

        for (size_t i = 0; i < a.outL.size(); ++i)
        {
            ASSERT_NEAR (a.outL[i], b.outL[i], 1e-5f) << "delay " << delay << " at " << i;
            ASSERT_NEAR (a.outR[i], b.outR[i], 1e-5f) << "delay " << delay << " at " << i;
        }
        EXPECT_GT (rmsOf (a.outL.data(), 24000), 0.05) << "delay " << delay;
    }
}

TEST_F (LoopSignal, AnEchoTimeChangeGlidesOverTwoHundredMilliseconds)
{
    skld::DubLoop loop ("Skelder", "loop");
    auto settings = engineLoop (0.375 * 48000.0);
    settings.flutter = 0.0f; // a steady pitch to count
    prepared (loop, settings);

    const int change = 24000, n = 48000;
    LoopSignals signals (n, 0.0f);
    for (int i = 0; i < n; ++i)
        signals.inL[(size_t) i] = signals.inR[(size_t) i]
            = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0);

    signals.run (loop, 0, change);
    settings.delayL = settings.delayR = 0.25 * 48000.0;
    loop.set (settings);
    for (int i = change; i < n; i += 333)
        signals.run (loop, i, std::min (333, n - i));

    // While the delay shortens by 6000 samples over 9600, the echo plays 1.625 times faster:
    // 1625 Hz, then 1000 Hz again once the glide is over.
    const auto& out = signals.outL;
    EXPECT_NEAR (crossings (out, change - 4800, change), 2 * 100, 2);
    EXPECT_NEAR (crossings (out, change + 480, change + 9120), 2 * 1625 * 0.18, 3);
    EXPECT_NEAR (crossings (out, change + 9840, change + 14640), 2 * 100, 2);

    // No step anywhere: the largest sample-to-sample change stays that of a 1625 Hz tone.
    const auto steady = largestStep (out, change - 4800, change);
    EXPECT_LT (largestStep (out, change - 4800, n), steady * 1.625f * 1.1f);
}

TEST_F (LoopSignal, RunawayIsHeldWithinTheClipAndSustains)
{
    skld::DubLoop loop ("Skelder", "loop");
    prepared (loop, engineLoop (0.375 * 48000.0));

    // Feedback 1.0667 (ECHO at its top) for 60 s after a loud one-second burst.
    const int n = 60 * 48000;
    LoopSignals signals (n, 1.0667f);
    signals.noiseBurst (48000, 1.0f);
    signals.runInBlocks (loop, 512);

    EXPECT_TRUE (allFinite (signals.outL) && allFinite (signals.outR));
    EXPECT_LE (peakOf (signals.outL), 1.0f);
    EXPECT_LE (peakOf (signals.outR), 1.0f);
    EXPECT_GT (rmsOf (signals.outL.data() + n - 48000, 48000), 0.05);
}

TEST_F (LoopSignal, NonFiniteInputFeedbackAndSettingsAreKeptOut)
{
    skld::DubLoop loop ("Skelder", "loop");
    prepared (loop, engineLoop (240.0));

    LoopSignals signals (4800, 0.7f);
    signals.noiseBurst (4800, 0.3f);
    signals.inL[100] = std::numeric_limits<float>::quiet_NaN();
    signals.inR[200] = std::numeric_limits<float>::infinity();
    signals.feedback[1000] = std::numeric_limits<float>::quiet_NaN();
    signals.feedback[1001] = -3.0f;
    signals.run (loop, 0, 2400);

    // Settings that are not numbers leave the previous ones in place.
    auto broken = engineLoop (std::numeric_limits<double>::quiet_NaN());
    broken.hpHz = broken.lpHz = broken.flutter = std::numeric_limits<float>::quiet_NaN();
    loop.set (broken);
    signals.run (loop, 2400, 2400);
    EXPECT_TRUE (allFinite (signals.outL) && allFinite (signals.outR));
    EXPECT_LE (peakOf (signals.outL), 1.0f);
    EXPECT_GT (peakOf (signals.outL.data() + 2400, 2400), 0.01f);
}
