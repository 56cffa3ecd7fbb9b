/*
 * Starts the desktop's own programs for installers, web pages and folders. Callers go through
 * SystemShell::current(), which follows one process-wide pointer; it begins at the platform layer
 * and is switched for a while by a Replacement. PlatformShell picks the method for each system at
 * compile time, and the programs it launches itself go through start(), which keeps their process
 * objects.
 */
#include "update/SystemShell.h"

namespace kelvara::update
{
    namespace core_detail
    {
        juce::StringArray installerCommand (const juce::File& package)
        {
            // The -b option names the application by its bundle identifier, so the package opens
            // there whatever program is registered for the file type. The path is a separate
            // argument and needs no quoting.
            return { "/usr/bin/open", "-b", "com.apple.installer", package.getFullPathName() };
        }

        juce::StringArray desktopOpenCommand (const juce::String& addressOrPath)
        {
            return { "xdg-open", addressOrPath };
        }

        bool isWebAddress (const juce::String& address)
        {
            // The scheme may be in any letter case. Spaces, tabs and line breaks are refused
            // anywhere in the address, so it stays a single word.
            return (address.startsWithIgnoreCase ("https://") || address.startsWithIgnoreCase ("http://"))
                && ! address.containsAnyOf ("\r\n\t ");
        }
    }

    namespace
    {
        class PlatformShell final : public SystemShell
        {
        public:
            juce::String openInstaller (const juce::File& package) override
            {
               #if JUCE_MAC
                return start (core_detail::installerCommand (package)) ? juce::String()
                                                                       : juce::String ("macOS would not open the installer");
               #else
                juce::ignoreUnused (package);
                return juce::SystemStats::getOperatingSystemType() == juce::SystemStats::Linux
                         ? "Linux has no system installer for this package"
                         : "this system has no installer for this package";
               #endif
            }

            bool openInBrowser (const juce::String& address) override
            {
                if (! core_detail::isWebAddress (address))
                    return false;

               #if JUCE_LINUX || JUCE_BSD
                // The framework's own launcher goes through /bin/sh with the address inside
                // quotes; the opener gets it as one argument instead.
                return start (core_detail::desktopOpenCommand (address));
               #else
                return juce::URL (address).launchInDefaultBrowser();
               #endif
            }

            bool revealInFileManager (const juce::File& fileOrFolder) override
            {
                if (! fileOrFolder.exists())
                    return false;

               #if JUCE_LINUX || JUCE_BSD
                // Given a file, the desktop opener would open the file itself in some application,
                // so its parent folder is passed instead.
                const auto folder = fileOrFolder.isDirectory() ? fileOrFolder : fileOrFolder.getParentDirectory();
                return start (core_detail::desktopOpenCommand (folder.getFullPathName()));
               #else
                fileOrFolder.revealToUser();
                // revealToUser reports nothing back, so true says only that the item exists and
                // the request was made.
                return true;
               #endif
            }

        private:
            // Started programs are kept until they have ended so that they are reaped and
            // leave no zombie process behind in the host.
            bool start (const juce::StringArray& arguments)
            {
                const juce::ScopedLock sl (lock);

                // Ended programs are cleared out only when the next one starts, so the last ones
                // stay in the list until then.
                started.erase (std::remove_if (started.begin(), started.end(),
                                               [] (const auto& p) { return ! p->isRunning(); }),
                               started.end());

                auto process = std::make_unique<juce::ChildProcess>();

                // With flags of 0 no output is captured, so nobody has to read from the program. A
                // true result means that it was started, not that it succeeded.
                if (! process->start (arguments, 0))
                    return false;

                started.push_back (std::move (process));
                return true;
            }

            juce::CriticalSection lock;
            std::vector<std::unique_ptr<juce::ChildProcess>> started;
        };

        // Returns a reference to the pointer itself so that Replacement can assign to it. The
        // static is set on first use, which avoids depending on the order in which globals are
        // initialised.
        SystemShell*& currentShell()
        {
            static SystemShell* shell = &SystemShell::platform();
            return shell;
        }
    }

    SystemShell& SystemShell::platform()
    {
        static PlatformShell shell;
        return shell;
    }

    SystemShell& SystemShell::current()
    {
        return *currentShell();
    }

    // Remembers the layer in use before overwriting it, so replacements can be nested if they are
    // destroyed in reverse order. Only the address is kept: the replacement must outlive this
    // object.
    SystemShell::Replacement::Replacement (SystemShell& replacement)
        : previous (currentShell())
    {
        currentShell() = &replacement;
    }

    SystemShell::Replacement::~Replacement()
    {
        currentShell() = previous;
    }

    juce::String launchInstaller (const juce::File& package)
    {
        return SystemShell::current().openInstaller (package);
    }
}
