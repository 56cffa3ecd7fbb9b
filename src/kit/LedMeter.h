#pragma once

#include "kit/LookPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tesk
{
// A footer level meter: two rows of 16 LEDs (left above right) and a dB readout.
// Levels rise at once and fall at 26 dB per second.
class LedMeter : public juce::Component
{
public:
    LedMeter (const Fonts& fonts, const juce::String& label);
    ~LedMeter() override;

    static constexpr int leds = 16;
    static constexpr float fallPerSecond = 26.0f;
    static constexpr float silenceDb = -100.0f;

    // Takes the linear peaks since the last push and the time since it; repaints only
    // the LEDs whose state changed and the readout when its text changed.
    void push (float left, float right, double seconds);

    Layout layout() const;

    // How many LEDs a level lights: 3 dB each from −48 dB, ties to even; none for a
    // level that is not finite.
    static int litCount (float db);
    // "-6.0 DB", or "-INF DB" at or below −48.5 dB and for a level that is not finite.
    static juce::String readoutText (float db);

    // Centre x of LED i and the centre lines of the two rows.
    static float ledX (int i) { return 14.0f + 6.6f * (float) i; }
    float rowY (bool right) const { return (float) getHeight() / 2.0f + (right ? 4.0f : -5.0f); }

    // What a change from the given old levels to the present ones makes stale.
    juce::RectangleList<int> changedAreas (float oldLeft, float oldRight, float oldReadout) const;

private:
    void paint (juce::Graphics&) override;

    const Fonts& fonts;
    juce::String label;

public:
    float dbLeft = silenceDb;
    float dbRight = silenceDb;
    float readoutDb = silenceDb;
};
} // namespace tesk
