/*
 * Checks properties that hold for each algorithm the registry lists, by building several instances
 * from the same name and letting one of them take a different route: through a reset, in place, in
 * other block sizes or past empty calls. The outputs are then compared exactly, so instances must
 * start alike and get the same warm-up, since effects carry state from call to call. The guard
 * tests instead work out the expected sample from the effect's seed. The last test leaves the
 * registry list aside and runs a fixed table of effects and parameters.
 */
#include <gtest/gtest.h>

#include <limits>
#include "EffectTestSupport.h"

using namespace effecttest;

// Properties every registered algorithm shares, checked on each one the registry makes
// (an algorithm joins these tests by being registered).
class EffectCommon : public ::testing::Test
{
protected:
    // An ASSERT that fails inside the check leaves only that lambda, so the loop still goes on to
    // the remaining algorithms.
    template <typename Check>
    void forEachAlgorithm (Check&& check)
    {
        // With an empty registry the loop would run no check and each test would pass, hence the
        // assertion first.
        const auto names = available();
        ASSERT_FALSE (names.empty());
        for (const auto& name : names)
        {
            SCOPED_TRACE (name);
            check (name);
        }
    }

    // Returned by value, so a test that processes in place overwrites only its own copy.
    template <typename Sample>
    static Stereo<Sample> input() { return Stereo<Sample>::from (programme()); }
};

TEST_F (EffectCommon, ResetReplaysCreation)
{
    forEachAlgorithm ([] (const std::string& name) {
        auto fresh = make (name);
        auto used = make (name);
        // Leaves signal and advanced state in the instance, so that the reset below has something
        // to clear.
        render (*used, input<float>());
        used->reset();
        configure (*used, 48000.0, busySettings());
        warmUp<float> (*used);
        warmUp<float> (*fresh);
        EXPECT_TRUE (render (*used, input<float>()).identical (render (*fresh, input<float>())));

        // Rate and parameters survive a reset on their own; the double path replays too.
        auto kept = make (name);
        // No configure and no warm-up in this half: the comparison starts at the very first frame
        // after the reset.
        auto other = make (name);
        render (*kept, input<double>());
        kept->reset();
        for (int i = 0; i < kept->numParameters(); ++i)
            EXPECT_EQ (kept->getParameter (i), other->getParameter (i));
        EXPECT_TRUE (render (*kept, input<double>()).identical (render (*other, input<double>())));
    });
}

TEST_F (EffectCommon, SameKeySameOutputOtherKeyOtherDither)
{
    forEachAlgorithm ([] (const std::string& name) {
        auto a = make (name, "same");
        auto b = make (name, "same");
        auto c = make (name, "other");
        const auto outA = render (*a, input<float>());
        EXPECT_TRUE (outA.identical (render (*b, input<float>())));
        EXPECT_FALSE (outA.identical (render (*c, input<float>())));

        // On silence the double path shows the guard values alone, and they differ too.
        const Stereo<double> silence (256);
        // Zeros lie under the guard's threshold, so what comes in is replaced by values made from
        // the dither state, which depends on the key.
        auto d = make (name, "same");
        auto e = make (name, "other");
        const auto quietD = render (*d, silence);
        const auto quietE = render (*e, silence);
        EXPECT_NE (quietD.left, quietE.left);
        EXPECT_NE (quietD.right, quietE.right);
        EXPECT_NE (quietD.left, silence.left) << "silence is replaced by tiny values";
    });
}

TEST_F (EffectCommon, FloatPathIsTheDitheredDoublePath)
{
    forEachAlgorithm ([] (const std::string& name) {
        auto single = make (name);
        auto dual = make (name);
        const auto in = input<float>();
        const auto outFloat = render (*single, in);
        // Widening float to double is exact, so both instances process the same values and only
        // the conversion of the output differs.
        const auto outDouble = render (*dual, Stereo<double>::from (in));

        // The states come from the effect's own seed, one for each channel, and the loop hands
        // them on in frame order to rebuild the float output.
        auto [stateL, stateR] = initialDither (single->seed());
        size_t mismatches = 0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const float l = ditherToFloat (outDouble.left[i], stateL);
            const float r = ditherToFloat (outDouble.right[i], stateR);
            // Comparing bytes tells 0.0 from -0.0, which == would not. Counting the differences
            // gives one failure per algorithm instead of one per sample.
            mismatches += std::memcmp (&l, &outFloat.left[i], sizeof (float)) != 0;
            mismatches += std::memcmp (&r, &outFloat.right[i], sizeof (float)) != 0;
        }
        EXPECT_EQ (mismatches, 0u);
    });
}

TEST_F (EffectCommon, InPlaceEqualsSeparateBuffers)
{
    forEachAlgorithm ([] (const std::string& name) {
        auto separate = make (name);
        auto inPlace = make (name);
        auto expected = render (*separate, input<float>());
        auto buffer = input<float>();
        // The last call takes only the frames that are left: 1000 frames would go as 512 and then
        // 488.
        for (size_t start = 0; start < buffer.size(); start += 512)
            processRange (*inPlace, buffer, buffer, start, std::min<size_t> (512, buffer.size() - start));
        EXPECT_TRUE (buffer.identical (expected));

        auto separateD = make (name);
        auto inPlaceD = make (name);
        auto bufferD = input<double>();
        // Must be rendered before the in-place call below, which overwrites its own input.
        const auto expectedD = render (*separateD, bufferD, bufferD.size());
        processRange (*inPlaceD, bufferD, bufferD, 0, bufferD.size());
        EXPECT_TRUE (bufferD.identical (expectedD));
    });
}

TEST_F (EffectCommon, OutputDoesNotDependOnBlockSize)
{
    forEachAlgorithm ([] (const std::string& name) {
        auto whole = make (name);
        // Every instance gets the same warm-up before the block sizes start to differ, so the
        // split of the programme is the only difference left.
        warmUp<float> (*whole);
        const auto reference = render (*whole, input<float>(), input<float>().size());
        // 7 and 333 are no powers of two, so their block edges fall in other places than those of
        // 64 and 4096.
        for (size_t block : { 1, 7, 64, 333, 4096 })
        {
            SCOPED_TRACE (block);
            // A new instance for each size, because the previous render has left its state behind.
            auto split = make (name);
            warmUp<float> (*split);
            EXPECT_TRUE (render (*split, input<float>(), block).identical (reference));
        }

        auto wholeD = make (name);
        auto splitD = make (name);
        warmUp<double> (*wholeD);
        warmUp<double> (*splitD);
        EXPECT_TRUE (render (*splitD, input<double>(), 17).identical (render (*wholeD, input<double>(), 6000)));
    });
}

TEST_F (EffectCommon, ZeroFrameCallsChangeNothing)
{
    forEachAlgorithm ([] (const std::string& name) {
        auto plain = make (name);
        auto poked = make (name);
        warmUp<float> (*plain);
        warmUp<float> (*poked);

        // Non-zero and different per channel, so that clearing the buffers or mixing up the
        // channels would show.
        Stereo<float> sentinel (4);
        std::fill (sentinel.left.begin(), sentinel.left.end(), 7.0f);
        std::fill (sentinel.right.begin(), sentinel.right.end(), -7.0f);
        auto untouched = sentinel;
        // Negative counts have to act like 0. Taken as unsigned they would be huge, while the
        // buffers hold only 4 frames and 1 frame.
        for (int frames : { 0, -1, -512 })
        {
            float* channels[] = { sentinel.left.data(), sentinel.right.data() };
            poked->process (channels, channels, frames);
            double d[2] = { 3.0, 4.0 };
            double* dc[] = { &d[0], &d[1] };
            poked->process (dc, dc, frames);
            EXPECT_EQ (d[0], 3.0);
            EXPECT_EQ (d[1], 4.0);
        }
        EXPECT_TRUE (sentinel.identical (untouched));
        // Untouched buffers are not enough: equal output afterwards shows that the empty calls did
        // not advance any state inside the effect either.
        EXPECT_TRUE (render (*poked, input<float>()).identical (render (*plain, input<float>())));
    });
}

// Inputs of a magnitude below 1.18e-23 are replaced by the channel's dither state times
// 1.18e-17; everything else, not-a-number included, passes. Seen through Dry/Wet 0,
// where every algorithm returns its guarded input.
TEST_F (EffectCommon, InputGuard)
{
    const double threshold = 1.18e-23;
    struct Case
    {
        const char* what;
        double value;
        bool replaced;
    };
    // The guard's comparison is strict, so the threshold itself passes. Its neighbours from
    // nextafter are the closest doubles on either side and pin down the exact edge.
    const Case cases[] = {
        { "zero", 0.0, true },
        { "negative zero", -0.0, true },
        { "tiny", 1e-30, true },
        { "tiny negative", -1e-30, true },
        { "float subnormal", (double) 1e-40f, true },
        { "just below the threshold", std::nextafter (threshold, 0.0), true },
        { "just below, negative", -std::nextafter (threshold, 0.0), true },
        { "the threshold", threshold, false },
        { "just above the threshold", std::nextafter (threshold, 1.0), false },
        { "just above, negative", -std::nextafter (threshold, 1.0), false },
        { "small", 1e-20, false },
        { "normal", 0.25, false },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), false },
    };

    forEachAlgorithm ([&] (const std::string& name) {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            for (const bool singlePrecision : { false, true })
            {
                // The expected values use the initial dither states, which hold only for the first
                // frame of a new instance.
                auto effect = make (name);
                // Looked up by name, so no position is assumed. A negative index ends the checks
                // for this algorithm.
                const int dryWet = parameterIndex (*effect, "Dry/Wet");
                ASSERT_GE (dryWet, 0);
                effect->setParameter (dryWet, 0.0f);
                auto [stateL, stateR] = initialDither (effect->seed());

                const double in = singlePrecision ? (double) (float) c.value : c.value;
                // Worked out again instead of read from the table, because the cast to float can
                // move a value near the threshold to its other side. The table is therefore held
                // against the double case only. Comparing not-a-number gives false, so it counts
                // as passing.
                const bool replaced = std::fabs (in) < threshold;
                if (! singlePrecision)
                {
                    EXPECT_EQ (replaced, c.replaced);
                }
                // The replacement depends on the channel's state alone: 0.0 and -1e-30 lead to the
                // same value.
                const double expectL = replaced ? (double) stateL * 1.18e-17 : in;
                const double expectR = replaced ? (double) stateR * 1.18e-17 : in;

                if (singlePrecision)
                {
                    Stereo<float> s (1);
                    s.left[0] = s.right[0] = (float) c.value;
                    const auto out = render (*effect, s);
                    const float l = ditherToFloat (expectL, stateL), r = ditherToFloat (expectR, stateR);
                    // Not-a-number is unequal even to itself and its bits may vary, so only its
                    // kind is checked.
                    if (std::isnan (c.value))
                    {
                        EXPECT_TRUE (std::isnan (out.left[0]) && std::isnan (out.right[0]));
                        continue;
                    }
                    EXPECT_EQ (std::memcmp (&out.left[0], &l, sizeof (float)), 0) << out.left[0] << " vs " << l;
                    EXPECT_EQ (std::memcmp (&out.right[0], &r, sizeof (float)), 0) << out.right[0] << " vs " << r;
                }
                else
                {
                    Stereo<double> s (1);
                    s.left[0] = s.right[0] = c.value;
                    const auto out = render (*effect, s);
                    if (std::isnan (c.value))
                    {
                        EXPECT_TRUE (std::isnan (out.left[0]));
                        EXPECT_TRUE (std::isnan (out.right[0]));
                    }
                    else
                    {
                        EXPECT_EQ (out.left[0], expectL);
                        EXPECT_EQ (out.right[0], expectR);
                    }
                }
            }
        }
    });
}

// Float values either side of the threshold, as the single-precision path sees them.
TEST_F (EffectCommon, InputGuardOnFloatThreshold)
{
    // The cast may round to either side of the threshold, but by less than one float step, so a
    // full step down or up lands strictly below or above it. The assertions confirm this.
    const float below = std::nextafter ((float) 1.18e-23, 0.0f);
    const float above = std::nextafter ((float) 1.18e-23, 1.0f);
    ASSERT_LT ((double) below, 1.18e-23);
    ASSERT_GT ((double) above, 1.18e-23);

    forEachAlgorithm ([&] (const std::string& name) {
        auto effect = make (name);
        effect->setParameter (parameterIndex (*effect, "Dry/Wet"), 0.0f);
        auto [stateL, stateR] = initialDither (effect->seed());
        Stereo<float> s (1);
        // One frame covers both outcomes, which also shows that the guard decides for each channel
        // separately.
        s.left[0] = below;
        s.right[0] = above;
        const auto out = render (*effect, s);
        EXPECT_EQ (out.left[0], ditherToFloat ((double) stateL * 1.18e-17, stateL));
        EXPECT_EQ (out.right[0], ditherToFloat ((double) above, stateR));
    });
}

// Block constants worked out from a parameter follow every change: a new value sounds from
// the next block on, and a value set and taken back before a block leaves that block as if
// it had never changed.
TEST (EffectBlockConstants, AChangedParameterTakesEffectInTheNextBlock)
{
    struct Case
    {
        const char* name;
        const char* path;
        int index;
        float other;
    };
    const Case cases[] { { "Drive", "send.drive", 1, 0.9f },
                         { "DensitySaturator", "loop.saturation", 1, 0.9f },
                         { "TapeFlutter", "loop.wobble", 0, 0.2f },
                         { "TapeFlutter", "loop.wobble", 1, 0.3f } };
    for (const auto& c : cases)
    {
        // Each call starts a new random source at the same seed and keeps it in scope while the
        // effect is made, so the three instances begin alike.
        const auto seeded = [&c] {
            detail::Random source (7);
            const detail::RandomScope scope (source);
            return make (c.name, c.path);
        };
        const auto kept = seeded(), changed = seeded(), restored = seeded();
        ASSERT_NE (kept, nullptr) << c.name;
        const float original = kept->getParameter (c.index);

        // Three blocks of 64 frames: one before the parameter change and two after it.
        auto in = programme (192);
        Stereo<float> outKept (192), outChanged (192), outRestored (192);
        processRange (*kept, in, outKept, 0, 64);
        processRange (*changed, in, outChanged, 0, 64);
        processRange (*restored, in, outRestored, 0, 64);

        changed->setParameter (c.index, c.other);
        restored->setParameter (c.index, c.other);
        restored->setParameter (c.index, original);
        for (size_t start : { (size_t) 64, (size_t) 128 })
        {
            processRange (*kept, in, outKept, start, 64);
            processRange (*changed, in, outChanged, start, 64);
            processRange (*restored, in, outRestored, start, 64);
        }
        EXPECT_EQ (outRestored.left, outKept.left) << c.name << " " << c.index;
        EXPECT_EQ (outRestored.right, outKept.right) << c.name << " " << c.index;
        int differing = 0;
        // Only the second block counts, so a change that was first heard in the third would fail.
        for (size_t i = 64; i < 128; ++i)
            differing += outChanged.left[i] != outKept.left[i];
        EXPECT_GT (differing, 0) << c.name << " " << c.index;
        // Equal first blocks show that the difference comes from the parameter and not from how
        // the instances were made.
        for (size_t i = 0; i < 64; ++i)
            ASSERT_EQ (outChanged.left[i], outKept.left[i]) << c.name << " " << i;
    }
}
