#include "editor/WindowManagerAtoms.h"

#include <juce_core/system/juce_TargetPlatform.h>

#if JUCE_LINUX || JUCE_BSD
 // The framework's X11 window system and its table of atoms.
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
 #include <juce_gui_basics/juce_gui_basics.h>
#endif

namespace editorplatform
{
    void ensureWindowManagerAtoms()
    {
       #if JUCE_LINUX || JUCE_BSD
        using juce::XWindowSystemUtilities::Atoms;

        auto* windowSystem = juce::XWindowSystem::getInstance();
        if (windowSystem == nullptr || ! windowSystem->isX11Available() || windowSystem->getDisplay() == nullptr)
            return;

        // The table is the framework's own, filled once when it opened the display; its
        // only reader is the message thread, which is this one.
        auto& atoms = const_cast<Atoms&> (windowSystem->getAtoms());
        const std::pair<Atom*, const char*> missing[] = {
            { &atoms.protocols, "WM_PROTOCOLS" },
            { &atoms.protocolList[Atoms::TAKE_FOCUS], "WM_TAKE_FOCUS" },
            { &atoms.protocolList[Atoms::DELETE_WINDOW], "WM_DELETE_WINDOW" },
            { &atoms.protocolList[Atoms::PING], "_NET_WM_PING" },
            { &atoms.changeState, "WM_CHANGE_STATE" },
            { &atoms.state, "WM_STATE" },
            { &atoms.windowType, "_NET_WM_WINDOW_TYPE" },
            { &atoms.windowState, "_NET_WM_STATE" },
            { &atoms.windowStateHidden, "_NET_WM_STATE_HIDDEN" },
        };

        juce::XWindowSystemUtilities::ScopedXLock lock;
        for (const auto& [atom, name] : missing)
            if (*atom == None)
                *atom = Atoms::getCreating (windowSystem->getDisplay(), name);
       #endif
    }
}
