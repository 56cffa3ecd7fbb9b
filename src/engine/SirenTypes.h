#pragma once

#include "core/Voicing.h"

// The engine's per-block settings record, gathered from the parameters by the processor
// (and read by the editor), and one MIDI note event of a block.

struct SirenSettings
{
    float pitchHz = skld::voicing::defaultPitchHz;
    bool sync = true;
    int division = skld::voicing::defaultDivision;
    float rateHz = skld::voicing::defaultRateHz;
    float sweepSt = skld::voicing::defaultSweepSt;
    float echo = skld::voicing::defaultEcho;
    float spring = skld::voicing::defaultSpring;
    int echoTime = skld::voicing::defaultEchoTime;
    int shape = skld::voicing::Wail;
    bool fire = false;
    bool latch = false;
    float mix = skld::voicing::defaultMix;
    float inputDb = 0.0f;
    float outputDb = 0.0f;
    bool bypass = false;
    double bpm = 120.0;
};

struct SirenNote
{
    enum Type : int { noteOn = 0, noteOff = 1, allOff = 2 };

    int offset = 0;
    int type = noteOn;
    int note = 69;
    int velocity = 100;
};
