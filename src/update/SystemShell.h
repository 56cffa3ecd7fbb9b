#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// The few things the update checker and the editor ask of the operating system's desktop:
// open an installer package with the system installer, open a web page in the default
// browser, show a file or folder in the file manager. One small platform layer, replaceable
// as a whole so that tests record the calls instead of starting programs.
// Programs are always started with an argument list, never through a shell.

namespace kelvara::update
{
    class SystemShell
    {
    public:
        virtual ~SystemShell() = default;

        /** Hands a downloaded installer package to the system installer. Empty when the
            installer was started, otherwise the reason in words. */
        virtual juce::String openInstaller (const juce::File& package) = 0;

        /** Opens an http or https address in the default browser; false for any other
            kind of address or when nothing could be started. */
        virtual bool openInBrowser (const juce::String& address) = 0;

        /** Shows a folder, or the folder holding a file, in the file manager. */
        virtual bool revealInFileManager (const juce::File& fileOrFolder) = 0;

        /** The layer in use: the platform's own unless a replacement is installed. */
        static SystemShell& current();

        /** The platform's own layer (also when a replacement is installed). */
        static SystemShell& platform();

        /** Installs a replacement for the lifetime of this object (tests), then puts the
            previous layer back. Message thread only. */
        class Replacement
        {
        public:
            explicit Replacement (SystemShell& replacement);
            ~Replacement();

        private:
            SystemShell* previous;
            JUCE_DECLARE_NON_COPYABLE (Replacement)
        };
    };

    /** Opens a verified installer package with the system installer through the current
        layer. Empty on success, otherwise the reason. Message thread. */
    juce::String launchInstaller (const juce::File& package);

    namespace core_detail
    {
        /** The argument list that opens a package with macOS's installer application. */
        juce::StringArray installerCommand (const juce::File& package);

        /** The argument list that opens an address or a path with the desktop's opener on
            Linux. */
        juce::StringArray desktopOpenCommand (const juce::String& addressOrPath);

        /** Addresses the browser entry point accepts: http and https only. */
        bool isWebAddress (const juce::String& address);
    }
}
