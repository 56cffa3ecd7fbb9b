// The framework's VST3 and LV2 hosting, for the tests that load the built bundles. The
// library `Skelder` (linked into the plug-in binaries) is compiled without it; this file
// adds just the two format types on top of that library's copy of the framework, built
// the way the module's own unity file builds them.
#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#if ! (JUCE_PLUGINHOST_VST3 && JUCE_PLUGINHOST_LV2)
 #error "the test support library is compiled with VST3 and LV2 hosting on"
#endif

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/utsname.h>
#undef KeyPress

namespace juce
{
    // Runs `callback` on the message thread and waits for it (the module file's helper,
    // which the VST3 host uses when an instance is destroyed off that thread).
    template <typename Callback>
    void callOnMessageThread (Callback&& callback)
    {
        if (MessageManager::getInstance()->existsAndIsLockedByCurrentThread())
        {
            callback();
            return;
        }

        WaitableEvent completionEvent;
        MessageManager::callAsync ([&callback, &completionEvent]
                                   {
                                       callback();
                                       completionEvent.signal();
                                   });
        completionEvent.wait();
    }
}

#include <juce_audio_processors/utilities/juce_FlagCache.h>
#include <juce_audio_processors/format_types/juce_VST3PluginFormat.cpp>
#include <juce_audio_processors/format_types/juce_LV2PluginFormat.cpp>
