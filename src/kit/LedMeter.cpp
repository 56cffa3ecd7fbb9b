/*
 * Turns linear peaks into decaying dB levels and draws them as two LED rows with a text readout.
 * Each push updates the stored levels, then compares them with the previous ones to invalidate
 * just the stale rectangles; painting reads the same stored levels back. The LED count and readout
 * text are pure functions of a level, so invalidation and drawing agree.
 */
#include "kit/LedMeter.h"

#include <cmath>

namespace tesk
{
namespace
{
// A peak that is not a finite positive number counts as silence, so an infinite
// sample cannot pin the meter at full scale.
float peakDb (float peak)
{
    if (! std::isfinite (peak) || peak <= 0.0f)
        return LedMeter::silenceDb;
    return std::max (20.0f * std::log10 (peak), LedMeter::silenceDb);
}

// Rises straight to the target but falls by at most the given step, never past it: from -10
// towards -30 with a fall of 2.6 gives -12.6.
float fallen (float level, float target, float fall)
{
    return level > target ? std::max (level - fall, target) : target;
}
} // namespace

// The fonts are held by reference and must outlive the meter.
LedMeter::LedMeter (const Fonts& f, const juce::String& l) : fonts (f), label (l)
{
    setInterceptsMouseClicks (false, false);
    // Being opaque obliges paint to cover the whole clip, which its initial fill does.
    setOpaque (true);
}

LedMeter::~LedMeter() = default;

int LedMeter::litCount (float db)
{
    if (! std::isfinite (db))
        return 0;
    // Maps -48..0 dB to 0..1, so -6 dB gives 0.875 and 14 LEDs. The last LED needs -1.5 dB, where
    // 15.5 rounds to 16.
    const float share = (db + 48.0f) / 48.0f;
    if (share < 0.0f)
        return 0;
    if (share > 1.0f)
        return leds;
    return (int) std::nearbyint ((float) leds * share);
}

juce::String LedMeter::readoutText (float db)
{
    if (std::isfinite (db) && db > -48.5f)
        return juce::String (db, 1) + " DB";
    return "-INF DB";
}

void LedMeter::push (float left, float right, double seconds)
{
    // Saved before the update, because changedAreas compares these with the members' new values.
    const float oldLeft = dbLeft, oldRight = dbRight, oldReadout = readoutDb;

    // A clock that stands still or runs backwards must not raise the level; a minute
    // already drops any level to the floor.
    const double span = std::isfinite (seconds) ? juce::jlimit (0.0, 60.0, seconds) : (seconds > 0 ? 60.0 : 0.0);
    const float fall = (float) (fallPerSecond * span);
    // An infinite stored level would never decay, so it restarts from silence.
    dbLeft = fallen (std::isfinite (dbLeft) ? dbLeft : silenceDb, peakDb (left), fall);
    dbRight = fallen (std::isfinite (dbRight) ? dbRight : silenceDb, peakDb (right), fall);
    readoutDb = std::max (dbLeft, dbRight);

    for (const auto& area : changedAreas (oldLeft, oldRight, oldReadout))
        repaint (area);
}

juce::RectangleList<int> LedMeter::changedAreas (float oldLeft, float oldRight, float oldReadout) const
{
    juce::RectangleList<int> areas;
    const std::pair<float, float> rows[] = { { oldLeft, dbLeft }, { oldRight, dbRight } };
    for (int row = 0; row < 2; ++row)
    {
        const int before = litCount (rows[row].first), after = litCount (rows[row].second);
        if (before == after)
            continue;
        // A count of n lights indices 0 to n - 1, so going from 14 to 10 changes LEDs 10 to 13.
        const int lo = std::min (before, after), hi = std::max (before, after) - 1;
        const float cy = rowY (row == 1);
        // Dots have radius 2; the extra pixel covers their soft edges.
        const int x0 = (int) std::floor (ledX (lo) - 3.0f), x1 = (int) std::ceil (ledX (hi) + 3.0f);
        const int y0 = (int) std::floor (cy - 3.0f), y1 = (int) std::ceil (cy + 3.0f);
        areas.addWithoutMerging ({ x0, y0, x1 - x0, y1 - y0 });
    }
    // Must match the readout box in layout, or old text stays on screen.
    if (readoutText (oldReadout) != readoutText (readoutDb))
        areas.addWithoutMerging ({ 0, getHeight() - 15, getWidth(), 13 });
    return areas;
}

void LedMeter::paint (juce::Graphics& g)
{
    const auto& p = palette();
    g.fillAll (p[0]);

    const auto clip = g.getClipBounds();
    const float rows[] = { dbLeft, dbRight };
    for (int row = 0; row < 2; ++row)
    {
        const float cy = rowY (row == 1);
        if (cy + 3.0f < (float) clip.getY() || cy - 3.0f > (float) clip.getBottom())
            continue;
        const int n = litCount (rows[row]);
        for (int i = 0; i < leds; ++i)
        {
            const bool on = i < n;
            g.setColour (on ? (i == leds - 1 ? p[7] : p[4]) : p[4].withAlpha (0.22f));
            g.fillEllipse (ledX (i) - 2.0f, cy - 2.0f, 4.0f, 4.0f);
        }
    }
    drawTexts (g, layout());
}

Layout LedMeter::layout() const
{
    const auto& p = palette();
    const float w = (float) getWidth(), h = (float) getHeight();
    Layout result;
    result.texts.add ({ label, fonts.get (true, 11.0f, 0.16f), { 0, 2, w, 14 }, juce::Justification::centred, p[4], true });
    result.texts.add ({ readoutText (readoutDb), fonts.get (false, 10.0f, 0.1f), { 0, h - 15, w, 13 },
                        juce::Justification::centred, p[5], true });
    const auto letter = fonts.get (true, 7.5f, 0.0f);
    result.texts.add ({ "L", letter, { 0, h / 2 - 10, 8, 10 }, juce::Justification::centredLeft, p[5], false });
    result.texts.add ({ "R", letter, { 0, h / 2 - 1, 8, 10 }, juce::Justification::centredLeft, p[5], false });
    // Encloses both rows with half a pixel to spare: dots span x 12 to 115.
    result.shapes.add ({ { 11.5f, h / 2 - 7.5f, 104, 14 }, false });
    return result;
}
} // namespace tesk
