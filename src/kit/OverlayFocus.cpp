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
    const auto* parent = overlay.getParentComponent();
    if (focused == nullptr || parent == nullptr || ! overlay.isShowing())
        return false; // another window has the focus, or nothing is covered
    if (focused == &overlay || overlay.isParentOf (focused))
        return false;
    // The parent or a component around it: keys from there never pass the overlay.
    if (focused->isParentOf (&overlay))
        return true;
    // A component under the overlay, not one in front of it (another overlay, say).
    auto* sibling = focused;
    while (sibling != nullptr && sibling->getParentComponent() != parent)
        sibling = sibling->getParentComponent();
    return sibling != nullptr && parent->getIndexOfChildComponent (sibling) < parent->getIndexOfChildComponent (&overlay);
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
