#include "kit/OverlayFocus.h"

namespace tesk
{
OverlayFocus::OverlayFocus (juce::Component& o, std::function<juce::Component&()> t)
    : overlay (o), target (std::move (t))
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    overlay.addComponentListener (this);
    followParent();
}

OverlayFocus::~OverlayFocus()
{
    if (parent != nullptr)
        parent->removeKeyListener (this);
    overlay.removeComponentListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

bool OverlayFocus::misplaced (const juce::Component* focused) const
{
    if (focused == nullptr || ! overlay.isShowing())
        return false; // another window has the focus, or nothing is covered
    if (focused == &overlay || overlay.isParentOf (focused))
        return false;
    // Only this window's own components: other windows (alerts, the host's) keep theirs.
    const auto* window = overlay.getTopLevelComponent();
    return focused == window || window->isParentOf (focused);
}

void OverlayFocus::globalFocusChanged (juce::Component* focused)
{
    if (misplaced (focused))
        target().grabKeyboardFocus();
}

bool OverlayFocus::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Keys from the overlay itself have had their turn there already.
    return misplaced (juce::Component::getCurrentlyFocusedComponent()) && overlay.keyPressed (key);
}

void OverlayFocus::componentParentHierarchyChanged (juce::Component&)
{
    followParent();
}

void OverlayFocus::followParent()
{
    auto* now = overlay.getParentComponent();
    if (now == parent.getComponent())
        return;
    if (parent != nullptr)
        parent->removeKeyListener (this);
    parent = now;
    if (parent != nullptr)
        parent->addKeyListener (this);
}
} // namespace tesk
