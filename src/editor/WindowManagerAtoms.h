#pragma once

// On X11 the framework names some window properties by atoms that it only looks up, never
// creates: a window manager makes them (WM_PROTOCOLS and the like). On a bare X server
// they do not exist, the framework sets a property named by atom 0, and the server's
// BadAtom error ends a host that has no X error handler of its own. This creates those
// atoms and fills them into the framework's table, so that the editor's window opens on a
// bare server too.
//
// Message thread, before an editor window is created. Does nothing when the atoms exist
// already, without a display, and off X11.
namespace editorplatform
{
    void ensureWindowManagerAtoms();
}
