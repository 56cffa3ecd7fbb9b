#include <gtest/gtest.h>

#include "editor/WindowManagerAtoms.h"

#include <X11/Xlib.h>
#include <cstdlib>

// The test command's virtual display runs no window manager, so the window-manager atoms
// exist there only once something creates them. After the call, every one that the
// framework's window code looks up is on the server, for any of its clients.
TEST (WindowManagerAtoms, ExistOnTheServerOnceEnsured)
{
    const auto* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == 0)
        GTEST_SKIP() << "no display";

    editorplatform::ensureWindowManagerAtoms();
    editorplatform::ensureWindowManagerAtoms(); // a second call is harmless

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    for (const auto* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        EXPECT_NE (XInternAtom (display, atom, True), (Atom) None) << atom;
    XCloseDisplay (display);
}
