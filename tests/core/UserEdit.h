#pragma once

#include "support/TestHost.h"

namespace skld::test
{
    // A user edit as the editor makes it: one gesture around the write of a plain value.
    inline void edit (juce::AudioProcessor& p, const juce::String& id, float plain)
    {
        auto* param = findParameter (p, id);
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
        param->endChangeGesture();
    }
}
