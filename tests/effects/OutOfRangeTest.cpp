#include <gtest/gtest.h>

#include <limits>
#include "EffectTestSupport.h"

using namespace effecttest;

// The system passes parameters within 0..1 and positive rates; values outside are a
// caller's error, but they must neither stall the audio thread nor reach outside the
// algorithms' memory (the address sanitizer build watches the second).
TEST (EffectOutOfRange, AbsurdParametersAndRatesStayBoundedInTimeAndMemory)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto in = programme (600);

    for (const char* name : { "TapeFlutter", "DensitySaturator", "Drive" })
        for (const float value : { -5.0f, 1e30f, inf, -inf, nan })
            for (const double rate : { 48000.0, 0.0, -44100.0, (double) nan })
            {
                SCOPED_TRACE (std::string (name) + " " + std::to_string (value) + " " + std::to_string (rate));
                auto effect = create (name, { "Skelder", "range" });
                effect->setSampleRate (rate);
                for (int i = 0; i < effect->numParameters(); ++i)
                {
                    effect->setParameter (i, value);
                    render (*effect, in);
                }
            }
}
