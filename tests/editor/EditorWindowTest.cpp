#include "support/BackgroundProgram.h"
#include "support/ChildRun.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

// The editor in a real window under a window manager, opened from its real menus with
// the pointer and driven with real key presses. The window manager runs on an X display of
// its own, so the suites that run beside this one on the shared display keep a bare server.

namespace
{
bool hasDisplay()
{
    const char* d = std::getenv ("DISPLAY");
    return d != nullptr && *d != 0;
}

// An X server of its own: Xvfb picks a free display number and writes it to a pipe.
struct PrivateDisplay
{
    std::string name;
    std::unique_ptr<skld::test::BackgroundProgram> server;

    PrivateDisplay()
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return;
        server = std::make_unique<skld::test::BackgroundProgram> (std::vector<std::string> {
            "Xvfb", "-displayfd", std::to_string (fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp" });
        ::close (fds[1]);
        std::string number;
        pollfd p { fds[0], POLLIN, 0 };
        while (::poll (&p, 1, 10000) > 0)
        {
            char c = 0;
            if (::read (fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close (fds[0]);
        if (! number.empty())
            name = ":" + number;
    }
};

// Waits until a window manager has announced itself on the display.
bool windowManagerRunning (const std::string& display, int milliseconds)
{
    Display* x = XOpenDisplay (display.c_str());
    if (x == nullptr)
        return false;
    const Atom check = XInternAtom (x, "_NET_SUPPORTING_WM_CHECK", False);
    bool found = false;
    for (int waited = 0; ! found && waited < milliseconds; waited += 20)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (x, DefaultRootWindow (x), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success)
        {
            found = type == XA_WINDOW && count == 1;
            XFree (data);
        }
        if (! found)
            ::usleep (20000);
    }
    XCloseDisplay (x);
    return found;
}
} // namespace

TEST (EditorInAWindow, OverlaysOpenedFromTheMenusTakeTheKeysUnderAWindowManager)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display (run the suites under xvfb-run)";

    PrivateDisplay display;
    ASSERT_FALSE (display.name.empty()) << "Xvfb did not start";
    skld::test::BackgroundProgram windowManager ({ "openbox", "--sm-disable" }, display.name);
    ASSERT_EQ (windowManager.error, 0) << "openbox is not installed (scripts/setup.sh installs it)";
    ASSERT_TRUE (windowManagerRunning (display.name, 10000)) << "openbox did not start on " << display.name;

    const auto run = skld::test::runChild ({ "env", juce::String ("DISPLAY=") + display.name.c_str(), SKELDER_EDITOR_WINDOW_SESSION });
    EXPECT_EQ (run.exitCode, 0) << run.output;
}
