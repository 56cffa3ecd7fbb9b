/*
 * Defines the plugin's parameters and turns their values into text. createLayout joins ranges,
 * defaults and a pair of text functions per float parameter; the host texts carry units and have
 * inverses that read them back. The upper-case readouts further down are one-way and choose their
 * unit or precision by size. Both kinds pass through the same helpers, which replace non-finite
 * numbers and round before a value is printed.
 */
#include "core/Parameters.h"
#include <cmath>

namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
    using FloatAttributes = juce::AudioParameterFloatAttributes;

    float finiteOr (float value, float fallback) { return std::isfinite (value) ? value : fallback; }
    double finiteOr (double value, double fallback) { return std::isfinite (value) ? value : fallback; }

    // Nearest integer, halves to the even neighbour, in double precision. Non-finite and
    // huge values are held inside a range that converts to an integer safely.
    juce::int64 roundHalfEven (double value)
    {
        // Doubles hold whole numbers of this size exactly, and the limit fits int64; converting a
        // larger value than int64 holds would be undefined.
        const auto limit = 1.0e15;
        const auto held = juce::jlimit (-limit, limit, finiteOr (value, 0.0));
        // With the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
        return (juce::int64) std::nearbyint (held);
    }

    juce::String integerText (double value) { return juce::String (roundHalfEven (value)); }

    // A readout with a fixed count of decimals, rounded half away from zero on the scaled
    // value, so that a readout's switch point (995 Hz, 0.995 s) reads 1.00 and not 0.99.
    juce::String decimalText (double value, int places)
    {
        const auto scale = std::pow (10.0, places);
        return juce::String (std::round (value * scale) / scale, places);
    }

    // One remap pair for both logarithmic ranges, in single precision. Values outside the
    // range (and NaN) are held at its ends so that no logarithm of a non-positive number
    // or a NaN reaches the parameter.
    float logFrom0to1 (float start, float end, float x)
    {
        const auto t = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
        return start * std::pow (end / start, t);
    }

    // Inverse of logFrom0to1: 110 Hz in 55 to 1760 is log 2 / log 32 = 0.2.
    float logTo0to1 (float start, float end, float value)
    {
        // Written as a negated comparison so that NaN, which fails any comparison, also returns 0.
        if (! (value > start))
            return 0.0f;
        if (value >= end)
            return 1.0f;
        return std::log (value / start) / std::log (end / start);
    }

    // Both ends must be above zero and differ, since the remap divides by start and by the
    // logarithm of their ratio.
    juce::NormalisableRange<float> logRange (float start, float end)
    {
        return { start, end, logFrom0to1, logTo0to1 };
    }

    juce::NormalisableRange<float> linearRange (float start, float end)
    {
        // An interval of 0 means no snapping: the value moves continuously.
        return { start, end, 0.0f };
    }

    // Text functions of a float parameter; a non-finite value shows as the default, a
    // non-finite number in a text gives the default.
    FloatAttributes floatTexts (const char* label, float defaultValue,
                                juce::String (*toText) (float),
                                float (*fromText) (const juce::String&, float))
    {
        // The lambdas capture by value because the parameter calls them long after this function
        // has returned.
        return FloatAttributes()
            .withLabel (label)
            .withStringFromValueFunction ([=] (float v, int) { return toText (finiteOr (v, defaultValue)); })
            .withValueFromStringFunction ([=] (const juce::String& t) { return fromText (t, defaultValue); });
    }

    // Keeps the row order, so a choice parameter's index is also the row in its table.
    template <size_t N>
    juce::StringArray labelsOf (const skld::voicing::Division (&table)[N])
    {
        juce::StringArray labels;
        for (const auto& row : table)
            labels.add (row.label);
        return labels;
    }

    juce::ParameterID idOf (SKLDParams::Index index) { return { SKLDParams::ids[index], 1 }; }
}

namespace SKLDParams
{
    juce::String pitchValueText (float hz) { return integerText (hz) + " Hz"; }

    juce::String rateValueText (float hz)
    {
        // 4.25 reads "4.25 Hz" and 12.5 reads "12.5 Hz".
        return juce::String (hz, hz < 10.0f ? 2 : 1) + " Hz";
    }

    juce::String sweepValueText (float st) { return juce::String (st, 1) + " st"; }

    juce::String percentValueText (float v) { return integerText (v * 100.0f) + " %"; }

    juce::String decibelValueText (float db)
    {
        // -0.04 scales to -0.4 and rounds to negative zero, which compares equal to 0.0 and is
        // replaced by the positive one below. 3 reads "+3.0 dB".
        auto v = std::round ((double) db * 10.0) / 10.0; // halves away from zero
        if (v == 0.0 || ! std::isfinite (v))
            v = 0.0; // never "-0.0 dB"
        return (v > 0.0 ? "+" : "") + juce::String (v, 1) + " dB";
    }

    // The parser stops at the unit, so "440 Hz" gives 440. Text without a number reads as 0, not
    // as the fallback; for pitch the range then holds it at 55 Hz.
    float numberFromText (const juce::String& text, float fallback)
    {
        return finiteOr (text.getFloatValue(), fallback);
    }

    float percentFromText (const juce::String& text, float fallback)
    {
        // The text is in percent and the parameter in 0 to 1: "35 %" gives 0.35.
        const auto v = text.getFloatValue();
        return std::isfinite (v) ? v / 100.0f : fallback;
    }

    Layout createLayout()
    {
        using namespace skld::voicing;
        // Parameters are added in the order of SKLDParams::ids, so an Index is also the position
        // in the layout. Keep the two in step when adding one.
        Layout layout;

        // Built per parameter because each has its own default to fall back on; input and output
        // share one set, both defaulting to 0 dB.
        const auto percent = [] (float defaultValue) {
            return floatTexts ("%", defaultValue, percentValueText, percentFromText);
        };
        const auto decibels = floatTexts ("dB", 0.0f, decibelValueText, numberFromText);

        layout.add (std::make_unique<juce::AudioParameterFloat> (idOf (pitch), "Pitch", logRange (55.0f, 1760.0f), defaultPitchHz,
                                                                 floatTexts ("Hz", defaultPitchHz, pitchValueText, numberFromText)));
        layout.add (std::make_unique<juce::AudioParameterChoice> (idOf (speed), "Speed", labelsOf (divisions), defaultDivision));
        layout.add (std::make_unique<juce::AudioParameterFloat> (idOf (rate), "Rate", logRange (0.1f, 40.0f), defaultRateHz,
                                                                 floatTexts ("Hz", defaultRateHz, rateValueText, numberFromText)));
        layout.add (std::make_unique<juce::AudioParameterBool> (idOf (sync), "Sync", true));
        layout.add (std::make_unique<juce::AudioParameterFloat> (idOf (sweep), "Sweep", linearRange (0.0f, 24.0f), defaultSweepSt,
                                                                 floatTexts ("st", defaultSweepSt, sweepValueText, numberFromText)));
        layout.add (std::make_unique<juce::AudioParameterFloat> (idOf (echo), "Echo", linearRange (0.0f, 1.0f), defaultEcho, percent (defaultEcho)));
        layout.add (std::make_unique<juce::AudioParameterFloat> (idOf (spring), "Spring", linearRange (0.0f, 1.0f), defaultSpring, percent (defaultSpring)));
        // The processor passes the choice index on as the shape, from Wail to Whoop, so the label
        // order has to match those constants.
        layout.add (std::make_unique<juce::AudioParameterChoice> (idOf (shape), "Shape", juce::StringArray { "Wail", "Alarm", "Whoop" }, 0));
        layout.add (std::make_unique<juce::AudioParameterBool> (idOf (fire), "Fire", false));
        layout.add (std::make_unique<juce::AudioParameterBool> (idOf (latch), "Latch", false));
        layout.add (std::make_unique<juce::AudioParameterFloat> (idOf (mix), "Mix", linearRange (0.0f, 1.0f), defaultMix, percent (defaultMix)));
        layout.add (std::make_unique<juce::AudioParameterFloat> (idOf (input), "Input", linearRange (-24.0f, 24.0f), 0.0f, decibels));
        layout.add (std::make_unique<juce::AudioParameterFloat> (idOf (output), "Output", linearRange (-24.0f, 24.0f), 0.0f, decibels));
        layout.add (std::make_unique<juce::AudioParameterBool> (idOf (bypass), "Bypass", false));
        layout.add (std::make_unique<juce::AudioParameterChoice> (idOf (echoTime), "Echo Time", labelsOf (echoTimes), defaultEchoTime));
        return layout;
    }

    juce::String divisionText (int index)
    {
        // An index outside the table shows the first or last label instead of reading past the
        // array.
        const auto i = juce::jlimit (0, skld::voicing::numDivisions - 1, index);
        return juce::String (skld::voicing::divisions[i].label).toUpperCase();
    }

    juce::String hzText (double hz)
    {
        hz = finiteOr (hz, 0.0);
        // The switch comes at 995 rather than 1000: 994 reads "994 HZ" and 995 reads "1.00 KHZ".
        if (hz < 995.0)
            return integerText (hz) + " HZ";
        return decimalText (hz / 1000.0, 2) + " KHZ";
    }

    juce::String noteName (double hz)
    {
        static const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        hz = finiteOr (hz, 1.0);
        // Semitone distance from A at 440 Hz, which is MIDI note 69. Holding hz at 1 or more keeps
        // the logarithm finite: 1 Hz gives note -36.
        const auto n = roundHalfEven (12.0 * std::log2 (std::max (hz, 1.0) / 440.0) + 69.0);
        // The remainder of a negative number is negative in C++, so 12 is added: note -1 gives 11,
        // a B. For 440 Hz the class is 9 and the octave (69 - 9) / 12 - 1 = 4, so "A4".
        const auto pitchClass = (int) (((n % 12) + 12) % 12);
        const auto octave = (n - pitchClass) / 12 - 1; // floor division, also below note 0
        return juce::String (names[pitchClass]) + juce::String (octave);
    }

    juce::String rateText (double hz)
    {
        hz = finiteOr (hz, 0.0);
        // Each limit is where rounding would reach the next digit: 0.994 reads "0.99 HZ", 0.995
        // "1.0 HZ", 9.94 "9.9 HZ" and 9.95 "10 HZ".
        if (hz < 0.995)
            return decimalText (hz, 2) + " HZ";
        if (hz < 9.95)
            return decimalText (hz, 1) + " HZ";
        return integerText (hz) + " HZ";
    }

    juce::String secondsText (double seconds)
    {
        seconds = finiteOr (seconds, 0.0);
        // 0.25 reads "250 MS" and 0.995 reads "1.00 S".
        if (seconds < 0.995)
            return integerText (seconds * 1000.0) + " MS";
        return decimalText (seconds, 2) + " S";
    }

    juce::String sweepText (float st) { return integerText (finiteOr (st, 0.0f)) + " ST"; }

    juce::String percentText (float v) { return integerText (finiteOr (v, 0.0f) * 100.0f) + " %"; }

    juce::String echoMeaning (float echo)
    {
        const auto e = finiteOr (echo, 0.0f);
        if (e <= 0.0f)
            return "NO ECHO";

        // g is the factor from one repeat to the next. Echo 0.5 gives 0.7, which loses about 3.1
        // dB each time and so takes 19 repeats to fall by 60 dB.
        auto g = 0.3f + 0.8f * std::min (e, 1.0f);
        if (g > 0.9f)
        {
            // Above 0.9 the gain is bent down by a square term that starts at zero, so there is no
            // jump. Full echo gives 1.1, x = 0.2 and a result of about 1.067.
            const auto x = g - 0.9f;
            g = g - 0.25f * (x * x) / (1.2f - 0.9f);
        }
        // Has to come before the logarithm: a gain of 1 would divide by zero, and a higher one
        // would give a negative count.
        if (g >= 1.0f)
            return "RUNAWAY";

        const auto repeats = roundHalfEven (-60.0 / (20.0 * std::log10 ((double) g)));
        // Echo 0.7 gives a gain of 0.86 and about 46 repeats, so it shows the words instead of a
        // number.
        if (repeats >= 41)
            return "LONG TRAIL";
        return juce::String (repeats) + " REPEATS";
    }
}
