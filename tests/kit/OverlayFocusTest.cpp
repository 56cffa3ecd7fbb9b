#include "kit/OverlayFocus.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Which focused components an overlay takes the keys back from: those it covers, its
// parent and what lies around that; never its own, those in front of it, another window's,
// or any while it is hidden.

TEST (OverlayFocus, TakesTheKeysFromWhatItCoversOnly)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "showing needs a display";

    juce::Component window, panel, under, overlay, inside, front, elsewhere;
    for (auto* c : { &window, &panel, &under, &overlay, &inside, &front, &elsewhere })
        c->setWantsKeyboardFocus (true);
    window.setBounds (0, 0, 300, 200);
    window.addAndMakeVisible (panel);
    panel.setBounds (window.getLocalBounds());
    panel.addAndMakeVisible (under);
    panel.addAndMakeVisible (overlay);
    panel.addAndMakeVisible (front);
    overlay.addAndMakeVisible (inside);
    tesk::OverlayFocus keeper (overlay, [&]() -> juce::Component& { return overlay; });

    // Not on the screen: nothing is covered.
    EXPECT_FALSE (keeper.misplaced (&under));

    window.addToDesktop (0);
    window.setVisible (true);
    elsewhere.setBounds (0, 0, 50, 50);
    elsewhere.addToDesktop (0);
    elsewhere.setVisible (true);

    EXPECT_TRUE (keeper.misplaced (&under));
    EXPECT_TRUE (keeper.misplaced (&panel));
    EXPECT_TRUE (keeper.misplaced (&window));
    EXPECT_FALSE (keeper.misplaced (&overlay));
    EXPECT_FALSE (keeper.misplaced (&inside));
    EXPECT_FALSE (keeper.misplaced (&front)) << "in front of the overlay";
    EXPECT_FALSE (keeper.misplaced (&elsewhere)) << "another window";
    EXPECT_FALSE (keeper.misplaced (nullptr));

    // Brought to the front, it covers the other one too.
    overlay.toFront (false);
    EXPECT_TRUE (keeper.misplaced (&front));

    overlay.setVisible (false);
    EXPECT_FALSE (keeper.misplaced (&under)) << "hidden";

    elsewhere.removeFromDesktop();
    window.removeFromDesktop();
}
