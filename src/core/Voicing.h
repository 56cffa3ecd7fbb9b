/*
 * Gives tempo-synced lengths as constant data: each label is paired with a count of quarter notes,
 * so its duration in seconds is beats * 60 / BPM, 0.5 s for "1/4" at 120.
 */
#pragma once

// Note-division tables and parameter defaults shared by the parameter layout, the engine,
// the factory presets and the editor.

namespace skld::voicing
{
    struct Division
    {
        const char* label;
        double beats; // length in quarter notes
    };

    // D is one and a half times the plain length and T two thirds of it: "1/2" is 2.0, "1/2D" 3.0
    // and "1/2T" 4/3.
    inline constexpr Division divisions[16] = {
        { "4 Bars", 16.0 },   { "2 Bars", 8.0 },     { "1/1", 4.0 },        { "1/2D", 3.0 },
        { "1/2", 2.0 },       { "1/2T", 4.0 / 3.0 }, { "1/4D", 1.5 },       { "1/4", 1.0 },
        { "1/4T", 2.0 / 3.0 },{ "1/8D", 0.75 },      { "1/8", 0.5 },        { "1/8T", 1.0 / 3.0 },
        { "1/16D", 0.375 },   { "1/16", 0.25 },      { "1/16T", 1.0 / 6.0 },{ "1/32", 0.125 },
    };

    inline constexpr Division echoTimes[6] = {
        { "1/8", 0.5 }, { "1/8T", 1.0 / 3.0 }, { "3/16", 0.75 },
        { "1/4", 1.0 }, { "3/8", 1.5 },        { "1/2", 2.0 },
    };

    // Written separately from the array sizes above, so both must change together.
    inline constexpr int numDivisions = 16;
    inline constexpr int numEchoTimes = 6;

    enum Shape : int { Wail = 0, Alarm = 1, Whoop = 2 };

    inline constexpr float defaultPitchHz  = 700.0f;
    inline constexpr int   defaultDivision = 2;
    inline constexpr float defaultRateHz   = 2.0f;
    inline constexpr float defaultSweepSt  = 12.0f;
    inline constexpr float defaultEcho     = 0.55f;
    inline constexpr float defaultSpring   = 0.25f;
    inline constexpr float defaultMix      = 0.5f;
    inline constexpr int   defaultEchoTime = 4;
}
