/*
 * Checks that installer launches and page openings go through whichever shell is current, and that
 * commands for outside programs are argument lists in which a path or address stays one unchanged
 * argument. The first test swaps in a recorder for the length of a block; the others call the
 * command builders, the address check and the platform's own shell, the latter with requests it
 * must refuse.
 */
#include "RecordingShell.h"

#include "update/SystemShell.h"

#include <gtest/gtest.h>

namespace kelvara::update
{
    using testing::RecordingShell;

    TEST (UpdateSystemShell, LaunchGoesThroughTheReplaceableLayer)
    {
        // Declared outside the block so that it outlives the replacement and its lists can be read
        // afterwards.
        RecordingShell recorder;
        const auto package = juce::File ("/tmp/Kelvara Updates/Skelder-1a2b/Skelder-1.1.0.pkg");

        {
            const SystemShell::Replacement replacement (recorder);
            EXPECT_EQ (&SystemShell::current(), &recorder);

            // The recorder's answer is still empty here, which counts as success; the text set
            // next must come back unchanged.
            EXPECT_TRUE (launchInstaller (package).isEmpty());
            recorder.answer = "macOS would not open the installer";
            EXPECT_EQ (launchInstaller (package).toStdString(), "macOS would not open the installer");

            SystemShell::current().openInBrowser ("https://kelvara.com");
            SystemShell::current().revealInFileManager (package);
        }

        EXPECT_EQ (&SystemShell::current(), &SystemShell::platform());
        // The launch that reported an error was recorded too, so the path appears twice.
        EXPECT_EQ (recorder.installers.joinIntoString ("|"), package.getFullPathName() + "|" + package.getFullPathName());
        EXPECT_EQ (recorder.pages.joinIntoString ("|"), "https://kelvara.com");
        EXPECT_EQ (recorder.revealed.size(), 1);
    }

    TEST (UpdateSystemShell, ProgramsGetArgumentListsNeverAShellLine)
    {
        // The path keeps its spaces and quotes as one argument.
        const auto package = juce::File ("/tmp/Kelvara Updates/a\"; rm -rf ~; \"/Skelder 1.pkg");
        const auto command = core_detail::installerCommand (package);
        ASSERT_EQ (command.size(), 4);
        // The bars show where one argument ends and the next begins; a path split at its spaces
        // would add bars and raise the count above four.
        EXPECT_EQ (command.joinIntoString ("|"), "/usr/bin/open|-b|com.apple.installer|" + package.getFullPathName());

        const juce::String address = "https://kelvara.com/a\"$(touch /tmp/x)\"";
        const auto opener = core_detail::desktopOpenCommand (address);
        ASSERT_EQ (opener.size(), 2);
        EXPECT_EQ (opener[0], "xdg-open");
        EXPECT_EQ (opener[1], address);

        for (const char* ok : { "https://kelvara.com/skelder", "http://kelvara.com", "HTTPS://kelvara.com" })
            EXPECT_TRUE (core_detail::isWebAddress (ok)) << ok;

        // Other schemes, a word that a program could read as an option, a missing scheme, an empty
        // text, and addresses holding a space or a line feed.
        for (const char* bad : { "file:///etc/passwd", "-e foo", "javascript:alert(1)", "kelvara.com", "",
                                 "https://kelvara.com/a b", "https://kelvara.com/\n" })
            EXPECT_FALSE (core_detail::isWebAddress (bad)) << bad;

        // The platform's own layer refuses what is not a web address before starting anything.
        EXPECT_FALSE (SystemShell::platform().openInBrowser ("file:///etc/passwd"));
        EXPECT_FALSE (SystemShell::platform().revealInFileManager (juce::File ("/no/such/folder/anywhere")));
    }

   #if JUCE_LINUX
    TEST (UpdateSystemShell, LinuxHasNoSystemInstallerForThePackage)
    {
        const auto why = SystemShell::platform().openInstaller (juce::File ("/tmp/Skelder-1.1.0.pkg"));
        EXPECT_EQ (why.toStdString(), "Linux has no system installer for this package");
    }
   #endif
}
