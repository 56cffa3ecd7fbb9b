/*
 * Checks the plug-in's parameters as a host sees them: order, names, defaults, ranges, and the way
 * from value to text and back. The fixture's helpers convert between plain units such as Hz and
 * the normalised 0..1 value, so tables can be written in plain units. The ParameterReadouts tests
 * need no processor and call the SKLDParams functions directly. Those give a second, upper-case
 * set of texts, such as "700 HZ" where the host text is "700 Hz".
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "core/PluginProcessor.h"
#include "support/TestHost.h"

using skld::test::findParameter;

namespace
{
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();

    struct ParametersTest : ::testing::Test
    {
        SKLDProcessor processor;

        // The id must be one of the processor's parameters, as the pointer found is dereferenced
        // at once.
        juce::RangedAudioParameter& param (const char* id) { return *findParameter (processor, id); }

        // Goes through the normalised value as a host does, which can shift the plain value by a
        // rounding error. Exact halves are therefore tested on the text functions themselves.
        juce::String textAt (const char* id, float plain)
        {
            auto& p = param (id);
            return p.getText (p.convertTo0to1 (plain), 100);
        }

        // getValueForText gives a normalised value, so the result is already limited to the
        // parameter's range.
        float plainFromText (const char* id, const juce::String& text)
        {
            auto& p = param (id);
            return p.convertFrom0to1 (p.getValueForText (text));
        }
    };
}

TEST_F (ParametersTest, LayoutHoldsTheFifteenParametersInOrder)
{
    // Defaults are plain values: percent parameters hold fractions, so 0.55 means 55 %, and
    // choices hold an index, so echoTime's 4 is "3/8".
    struct Row { const char* id; const char* name; float defaultPlain; const char* label; };
    const Row rows[] = {
        { "pitch", "Pitch", 700.0f, "Hz" },   { "speed", "Speed", 2.0f, "" },     { "rate", "Rate", 2.0f, "Hz" },
        { "sync", "Sync", 1.0f, "" },         { "sweep", "Sweep", 12.0f, "st" },  { "echo", "Echo", 0.55f, "%" },
        { "spring", "Spring", 0.25f, "%" },   { "shape", "Shape", 0.0f, "" },     { "fire", "Fire", 0.0f, "" },
        { "latch", "Latch", 0.0f, "" },       { "mix", "Mix", 0.5f, "%" },        { "input", "Input", 0.0f, "dB" },
        { "output", "Output", 0.0f, "dB" },   { "bypass", "Bypass", 0.0f, "" },   { "echoTime", "Echo Time", 4.0f, "" },
    };
    const auto& params = processor.getParameters();
    // Fatal, because the loop below indexes both tables up to 15.
    ASSERT_EQ (params.size(), 15);
    for (int i = 0; i < 15; ++i)
    {
        // The processor hands out base class pointers; id, range and conversion need the ranged
        // type.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (rows[i].id);
        EXPECT_EQ (p->getParameterID(), rows[i].id);
        EXPECT_EQ (p->getName (100), rows[i].name);
        EXPECT_EQ (p->getLabel(), rows[i].label);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), rows[i].defaultPlain, 1e-4f);
        // The id table in SKLDParams has to keep the same order as the layout.
        EXPECT_EQ (juce::String (SKLDParams::ids[i]), rows[i].id);
    }
    EXPECT_EQ (param ("speed").getNumSteps(), 16);
    EXPECT_EQ (param ("echoTime").getAllValueStrings().joinIntoString (","), "1/8,1/8T,3/16,1/4,3/8,1/2");
    EXPECT_EQ (param ("shape").getAllValueStrings().joinIntoString (","), "Wail,Alarm,Whoop");
    EXPECT_EQ (param ("speed").getAllValueStrings()[0], "4 Bars");
}

TEST_F (ParametersTest, LogarithmicRangesOfPitchAndRate)
{
    auto& pitch = param ("pitch");
    auto& rate = param ("rate");
    // Halfway on a log range is the geometric mean, here about 311 Hz; a linear range would give
    // 907.5 Hz.
    EXPECT_NEAR (pitch.convertFrom0to1 (0.5f), 55.0f * std::sqrt (32.0f), 0.05f);
    EXPECT_NEAR (rate.convertFrom0to1 (0.5f), 2.0f, 1e-4f);
    // The inverse of the same curve: ln (12.73) / ln (32) is about 0.734, which is also the
    // default checked next.
    EXPECT_NEAR (pitch.convertTo0to1 (700.0f), std::log (700.0f / 55.0f) / std::log (32.0f), 1e-6f);
    EXPECT_NEAR (pitch.getDefaultValue(), 0.734f, 0.001f);
    EXPECT_FLOAT_EQ (pitch.convertFrom0to1 (0.0f), 55.0f);
    EXPECT_NEAR (pitch.convertFrom0to1 (1.0f), 1760.0f, 0.01f);

    // Values outside the range, and NaN, give a normalised value inside 0..1.
    for (float v : { -5.0f, 0.0f, 10.0f, 5000.0f, fnan, finf, -finf })
    {
        const auto x = pitch.convertTo0to1 (v);
        // A NaN result fails both comparisons, so this catches it as well.
        EXPECT_TRUE (x >= 0.0f && x <= 1.0f) << v;
    }
}

TEST_F (ParametersTest, HostValueTexts)
{
    // The rows cover the change from two decimals to one at 10 Hz, the plus sign on positive
    // decibels only, and choices given by index.
    struct Row { const char* id; float plain; const char* text; };
    const Row rows[] = {
        { "pitch", 440.0f, "440 Hz" },  { "pitch", 1760.0f, "1760 Hz" },
        { "rate", 9.994f, "9.99 Hz" },  { "rate", 10.0f, "10.0 Hz" },   { "rate", 0.1f, "0.10 Hz" },
        { "sweep", 12.0f, "12.0 st" },  { "sweep", 3.26f, "3.3 st" },
        { "mix", 0.125f, "12 %" },      { "echo", 0.55f, "55 %" },      { "spring", 1.0f, "100 %" },
        { "input", 0.04f, "0.0 dB" },   { "input", -12.0f, "-12.0 dB" }, { "output", 3.3f, "+3.3 dB" },
        { "output", -6.0f, "-6.0 dB" }, { "input", -0.04f, "0.0 dB" }, // never "-0.0 dB"
        { "speed", 7.0f, "1/4" },       { "shape", 2.0f, "Whoop" },     { "echoTime", 1.0f, "1/8T" },
    };
    for (const auto& r : rows)
        EXPECT_EQ (textAt (r.id, r.plain), r.text) << r.id << " at " << r.plain;

    // Boundaries, straight through the text functions (a trip through the normalised
    // value could move a value off its half).
    using namespace SKLDParams;
    // Exact halves go to the even neighbour, so 699.5 and 700.5 both read 700, and 12.5 percent
    // below reads 12.
    EXPECT_EQ (pitchValueText (699.5f), "700 Hz");
    EXPECT_EQ (pitchValueText (700.5f), "700 Hz");
    // 0.05f is stored slightly above 0.05 and is no exact half, so it rounds away from zero.
    EXPECT_EQ (decibelValueText (0.05f), "+0.1 dB");
    EXPECT_EQ (decibelValueText (-0.05f), "-0.1 dB");
    EXPECT_EQ (decibelValueText (-0.0f), "0.0 dB");
    EXPECT_EQ (decibelValueText (-0.049f), "0.0 dB");
    EXPECT_EQ (rateValueText (9.994f), "9.99 Hz");
    EXPECT_EQ (percentValueText (0.125f), "12 %");
}

TEST_F (ParametersTest, TextToValue)
{
    // Percent texts are divided by 100, with or without the sign. Numbers beyond the range stop at
    // its end, so 99 dB gives 24. Text without a number reads as 0, which for pitch ends at the
    // lowest value, 55 Hz.
    struct Row { const char* id; const char* text; float plain; };
    const Row rows[] = {
        { "input", "+6 dB", 6.0f },   { "output", "-12.5", -12.5f }, { "mix", "75", 0.75f },
        { "echo", "40 %", 0.4f },     { "pitch", "440 Hz", 440.0f }, { "rate", "12.5", 12.5f },
        { "sweep", "7 st", 7.0f },    { "input", "99", 24.0f },      { "pitch", "abc", 55.0f },
        { "mix", "", 0.0f },
    };
    for (const auto& r : rows)
        EXPECT_NEAR (plainFromText (r.id, r.text), r.plain, 1e-3f) << r.id << " from " << r.text;
}

TEST_F (ParametersTest, NonFiniteNumbersInTextGiveTheDefault)
{
    for (const char* text : { "nan", "inf", "-inf", "1e999", "NaN Hz" })
    {
        SCOPED_TRACE (text);
        // The eight parameters with a continuous value; choices and switches are left out.
        for (const char* id : { "pitch", "rate", "sweep", "echo", "spring", "mix", "input", "output" })
        {
            auto& p = param (id);
            // Unlike "abc", which reads as 0 and is limited to the range, these must not end at
            // the bottom or top of it.
            const auto x = p.getValueForText (text);
            // "1e999" reads as infinity; every non-finite reading gives the default.
            EXPECT_FLOAT_EQ (x, p.getDefaultValue()) << id;
        }
    }
}

TEST (ParameterReadouts, Texts)
{
    using namespace SKLDParams;
    struct Row { juce::String actual; const char* expected; };
    // Many rows sit at a change of unit or precision. 994.6 still rounds to 995 HZ, while 995.0
    // becomes 1.00 KHZ; seconds change over at 0.995 in the same way. Division indices outside the
    // table take its first or last entry. Frequencies below 1 Hz are named as 1 Hz: about 105.4
    // semitones below A4, which rounds to C-4.
    const Row rows[] = {
        { divisionText (-3), "4 BARS" },     { divisionText (99), "1/32" },      { divisionText (6), "1/4D" },
        { hzText (700.0), "700 HZ" },        { hzText (994.6), "995 HZ" },       { hzText (995.0), "1.00 KHZ" },
        { hzText (1760.0), "1.76 KHZ" },
        { noteName (440.0), "A4" },          { noteName (55.0), "A1" },          { noteName (1760.0), "A6" },
        { noteName (700.0), "F5" },          { noteName (0.0), "C-4" },          { noteName (-50.0), "C-4" },
        { noteName (1.0), "C-4" },
        { rateText (0.994), "0.99 HZ" },     { rateText (9.94), "9.9 HZ" },      { rateText (9.95), "10 HZ" },
        { rateText (0.5), "0.50 HZ" },       { rateText (2.0), "2.0 HZ" },       { rateText (12.0), "12 HZ" },
        { secondsText (0.9949), "995 MS" },  { secondsText (0.995), "1.00 S" },  { secondsText (0.25), "250 MS" },
        { secondsText (1.5), "1.50 S" },
        { sweepText (12.4f), "12 ST" },      { sweepText (12.5f), "12 ST" },     { percentText (0.125f), "12 %" },
        { percentText (0.55f), "55 %" },
        { echoMeaning (0.0f), "NO ECHO" },   { echoMeaning (-1.0f), "NO ECHO" }, { echoMeaning (0.001f), "6 REPEATS" },
        { echoMeaning (0.8f), "LONG TRAIL" },{ echoMeaning (1.0f), "RUNAWAY" },  { echoMeaning (0.89f), "RUNAWAY" },
        { echoMeaning (0.55f), "23 REPEATS" },
    };
    for (const auto& r : rows)
        EXPECT_EQ (r.actual, r.expected);
}

TEST (ParameterReadouts, EchoMeaningBoundaries)
{
    // LONG TRAIL begins near 0.68 and RUNAWAY near 0.89.
    EXPECT_TRUE (SKLDParams::echoMeaning (0.66f).endsWith ("REPEATS"));
    // The points lie on both sides of each limit, 0.66 and 0.70, then 0.88 and 0.90, so small
    // changes to the echo can move a limit without failing here. The table above is stricter, as
    // it wants RUNAWAY at 0.89 already.
    EXPECT_EQ (SKLDParams::echoMeaning (0.70f), "LONG TRAIL");
    EXPECT_EQ (SKLDParams::echoMeaning (0.88f), "LONG TRAIL");
    EXPECT_EQ (SKLDParams::echoMeaning (0.90f), "RUNAWAY");
}

TEST (ParameterReadouts, NonFiniteInputIsSafe)
{
    using namespace SKLDParams;
    const double dnan = std::numeric_limits<double>::quiet_NaN();
    const double dinf = std::numeric_limits<double>::infinity();
    // noteName takes a non-finite frequency as 1 Hz, echoMeaning a non-finite echo as 0.
    EXPECT_EQ (noteName (dnan), noteName (1.0));
    EXPECT_EQ (noteName (dinf), noteName (1.0));
    EXPECT_EQ (noteName (-dinf), noteName (1.0));
    EXPECT_EQ (echoMeaning (fnan), "NO ECHO");
    // Infinity does not count as a very large echo, which would read RUNAWAY.
    EXPECT_EQ (echoMeaning (finf), "NO ECHO");
    // The other readouts never convert a non-finite or huge number to an integer unsafely.
    for (double v : { dnan, dinf, -dinf, 1.0e300, -1.0e300 })
    {
        // Only some text is required here; its wording for such numbers is left open.
        EXPECT_FALSE (hzText (v).isEmpty());
        EXPECT_FALSE (rateText (v).isEmpty());
        EXPECT_FALSE (secondsText (v).isEmpty());
        EXPECT_FALSE (sweepText ((float) v).isEmpty());
        EXPECT_FALSE (percentText ((float) v).isEmpty());
    }
}
