#pragma once

// The three sweep shapes of the siren's low-frequency oscillator, each in -1..+1 over one
// cycle (phase 0..1): Wail a falling ramp, Alarm two alternating levels, Whoop a triangle
// that starts at its low point. Any shape value other than Alarm and Whoop plays Wail.
namespace skld
{
    float lfoShapeAt (int shape, double phase) noexcept;
}
