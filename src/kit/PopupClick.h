#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tesk
{
// A mouse-down with the control key or the right button asks for a control's menu.
inline bool isPopupClick (const juce::ModifierKeys& mods) noexcept
{
    return (mods.getRawFlags() & (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::rightButtonModifier)) != 0;
}
}
