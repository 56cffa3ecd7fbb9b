#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>
#include <cstdlib>

// Every suite runs with JUCE's message manager set up, as a host would have it, so that
// processors, timers and value trees behave as in a plug-in.
//
// Under a display (the test command runs the suites inside xvfb-run) the X library is made
// thread-safe and X errors are ignored before the first window: JUCE only does both inside
// a JUCEApplication, and a bare X server without a window manager answers some of its
// window-property requests with errors that would otherwise end the process.
namespace
{
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const auto* display = std::getenv ("DISPLAY");
    const bool hasDisplay = display != nullptr && *display != 0;
    if (hasDisplay)
        XInitThreads();
    juce::ScopedJuceInitialiser_GUI juce;
    if (hasDisplay)
        XSetErrorHandler (ignoreXErrors);
    return RUN_ALL_TESTS();
}
