#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tesk
{
// Keeps the keys on a modal overlay while it shows. The overlay grabs the keyboard focus
// when it opens, but a window that gets the system's focus back afterwards (when the popup
// menu that opened the overlay has closed, say) hands it back to whatever had it before,
// under the overlay, where keys go unseen. So whenever the focus lands under the overlay
// (or on its parent, or around that), it is given back to the overlay's target; and a key
// that reaches the overlay's parent from a component under the overlay before that has
// happened is offered to the overlay first.
class OverlayFocus : private juce::FocusChangeListener,
                     private juce::KeyListener,
                     private juce::ComponentListener
{
public:
    // `target` names the component of the overlay that should hold the focus now.
    OverlayFocus (juce::Component& overlay, std::function<juce::Component&()> target);
    ~OverlayFocus() override;

    // Whether the focus, now on `focused`, belongs to the overlay's target instead: the
    // overlay shows and `focused` is a component it covers, its parent or an ancestor.
    bool misplaced (const juce::Component* focused) const;

private:
    void globalFocusChanged (juce::Component* focused) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void followParent();

    juce::Component& overlay;
    std::function<juce::Component&()> target;
    juce::Component::SafePointer<juce::Component> parent;

    JUCE_DECLARE_NON_COPYABLE (OverlayFocus)
};
} // namespace tesk
