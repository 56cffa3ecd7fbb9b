/*
 * Puts the update card into one checker state after another and checks its texts, layout, keys,
 * pixels and clicks, with no network involved. The fixture fills in the checker's release,
 * installer and error fields by hand; show() then sets the state, has the card rebuilt and returns
 * the overlay, whose child components the tests read. Checker and host are shared by all steps of
 * a test, so a changed field or host size stays in force until it is set again. Button clicks and
 * focus arrive through the message loop and must be pumped for. The last test also needs a display
 * and is skipped without one.
 */
#include "CheckerRig.h"

#include "kit/LookAndFeel.h"
#include "kit/LookTestSupport.h"
#include "update/UpdateCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelvara::update
{
    namespace
    {
        using testing::pumpFor;
        using testing::pumpUntil;
        using Overlay = UpdateChecker::Overlay;

        // GoogleTest prints a std::string as readable text when a comparison fails, so both sides
        // of the text checks go through here.
        std::string text (const juce::String& s) { return s.toStdString(); }

        // One character, U+2026, made from its code point; three full stops in an expected text
        // would not match it.
        const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

        // A host with a known colour, so the dimming shows in the pixels.
        struct PaintedHost : juce::Component
        {
            // Opaque mid-grey: 0x80 in each channel is the value the dimming check in the pixel
            // test calculates from.
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff808080)); }
            void mouseDown (const juce::MouseEvent&) override { ++clicks; }
            // Counts presses that reach the host itself; it has to stay 0 while the card lies on
            // top.
            int clicks = 0;
        };

        // Puts a checker into a state the way its flows leave it, without a network.
        class UpdateCard : public ::testing::Test
        {
        protected:
            UpdateCard()
            {
                // The layout test's numbers follow from this size: a card 460 wide in 960 starts
                // at (960 - 460) / 2 = 250.
                host.setSize (960, 600);
                host.setLookAndFeel (&look);   // the card inherits it, as from the editor
                checker.release.name = "Skelder Dub Siren Effect";
                // The result of parse() is dereferenced unchecked, so the literal has to be a
                // valid version.
                checker.release.version = *Version::parse ("1.1.0");
                checker.release.notes = "Fixes the echo tail.\nA brighter spring.";
                checker.release.page = "https://kelvara.com/skelder";
                // Megabytes are decimal here: 45600000 bytes are shown as 45.6 MB.
                checker.installer.size = 45600000;
                checker.installerPath = juce::File ("/tmp/Kelvara Updates/Skelder-0a1b2c/Skelder-1.1.0.pkg");
                // The failed card shows these two strings as they stand, so the text test compares
                // against the fields themselves.
                checker.errorTitle = "The download didn't finish";
                checker.errorBody = "The update could not be downloaded (the download stopped part way (99 of 100 "
                                    "bytes)). Nothing was installed. Try again, or get the installer from the download page.";
            }

            // Writes the state directly, skipping the flows that normally lead to it, so whatever
            // the card shows in that state must already be in the checker's fields. Tests keep the
            // returned reference over later calls and read the new state through it, which relies
            // on the checker keeping one overlay object.
            Overlay& show (int state)
            {
                checker.state = state;
                checker.showCard();
                return *checker.getOverlay();
            }

            // Static because it runs in the initialiser of a member, while the fixture is still
            // being built.
            static UpdateChecker::Config offline()
            {
                // Starts from the real build's settings, then fixes the platform, so that the
                // expected button texts don't depend on the machine: on a Linux platform key the
                // ready card offers the file manager instead of the installer.
                auto c = UpdateChecker::Config::forThisBuild();
                c.platform = "mac-universal";
                return c;
            }

            // The destructor's body runs before any member is destroyed, so the host lets go of
            // the look-and-feel while both still exist.
            ~UpdateCard() override { host.setLookAndFeel (nullptr); }

            // The order of these members matters. The replacement refers to the shell and the
            // checker to the host, so each is declared after what it uses, built after it and
            // destroyed before it.
            testing::ScratchTemp temp;
            testing::RecordingShell shell;
            SystemShell::Replacement replacement { shell };
            tesk::LookAndFeel look { looktest::dmSans() };
            PaintedHost host;
            UpdateChecker checker { "Skelder", "1.0.0", host, nullptr, offline() };
        };

        // Leaves out hidden, in which the card is invisible and has nothing to lay out or paint.
        const int everyState[] = { UpdateChecker::checking, UpdateChecker::upToDate, UpdateChecker::available,
                                   UpdateChecker::downloading, UpdateChecker::verifying, UpdateChecker::readyToInstall,
                                   UpdateChecker::installerOpen, UpdateChecker::failed };

        // The state's value is the index, so the table has to keep the enum's order and the state
        // has to lie between 0 and 8. The names also become file names in the pixel test.
        const char* nameOf (int state)
        {
            const char* names[] = { "hidden", "checking", "upToDate", "available", "downloading", "verifying",
                                    "readyToInstall", "installerOpen", "failed" };
            return names[state];
        }
    }

    TEST_F (UpdateCard, TextsOfEveryState)
    {
        // An empty primary or secondary text means that the button is expected to be invisible,
        // not just blank. The two flags cover the notes box, and the bar together with its
        // progress line.
        struct Row { int state; juce::String title, body, primary, secondary; bool notes, progress; };

        const Row rows[] = {
            { UpdateChecker::checking, "Checking for updates" + ellipsis,
              "Asking the Kelvara update server for the latest version.", "", "Cancel", false, false },
            { UpdateChecker::upToDate, "You're up to date (1.0.0)", "There is no newer version of Skelder Dub Siren Effect.",
              "OK", "", false, false },
            { UpdateChecker::available, "Version 1.1.0 is available", "You have 1.0.0. What's new:",
              "Download and install", "Later", true, false },
            { UpdateChecker::downloading, "Downloading Skelder Dub Siren Effect 1.1.0" + ellipsis,
              "You can keep working while it downloads.", "", "Cancel", false, true },
            { UpdateChecker::verifying, "Checking the download" + ellipsis, "Making sure it is exactly the signed release.",
              "", "", false, true },
            { UpdateChecker::readyToInstall, "Close your DAW to finish",
              "The installer opens next. Save your session and quit your DAW (and any other app using Skelder Dub Siren "
              "Effect) before you click Install -- a plug-in that is in use cannot be replaced.",
              "Open the installer", "Later", false, false },
            { UpdateChecker::installerOpen, "The installer is open",
              "Save your work, close your DAW, then follow the installer's steps. Skelder Dub Siren Effect 1.1.0 is ready "
              "the next time you open your DAW.", "OK", "", false, false },
            { UpdateChecker::failed, checker.errorTitle, checker.errorBody, "Open download page", "Close", false, false },
        };

        // One overlay goes through all the rows in turn, so a text or a visible part left over
        // from the previous state fails the next row.
        for (const auto& r : rows)
        {
            SCOPED_TRACE (nameOf (r.state));
            auto& card = show (r.state);
            EXPECT_EQ (text (card.title.getText()), text (r.title));
            EXPECT_EQ (text (card.body.getText()), text (r.body));
            EXPECT_EQ (text (card.primary.getButtonText()), text (r.primary));
            EXPECT_EQ (text (card.secondary.getButtonText()), text (r.secondary));
            EXPECT_EQ (card.primary.isVisible(), r.primary.isNotEmpty());
            EXPECT_EQ (card.secondary.isVisible(), r.secondary.isNotEmpty());
            EXPECT_EQ (card.notes.isVisible(), r.notes);
            EXPECT_EQ (card.bar.isVisible(), r.progress);
            EXPECT_EQ (card.progressLine.isVisible(), r.progress);
            EXPECT_TRUE (card.isVisible());
        }

        // A release without a name or notes.
        checker.release.name = {};
        // The card reads both fields afresh on the next show(), so clearing them here is enough to
        // reach the fallback texts.
        checker.release.notes = {};
        EXPECT_EQ (text (show (UpdateChecker::upToDate).body.getText()), "There is no newer version of this plug-in.");
        EXPECT_EQ (text (show (UpdateChecker::available).notes.getText()), "(No release notes.)");

        // Hiding also clears the title, so an old message can't flash up when the card is next
        // shown.
        auto& card = show (UpdateChecker::hidden);
        EXPECT_FALSE (card.isVisible());
        EXPECT_TRUE (card.title.getText().isEmpty());
    }

    TEST_F (UpdateCard, ProgressInPercentAndMegabytes)
    {
        // 12345678 bytes are 12.3 MB after rounding, and 12345678 / 45600000 = 0.2707, shown as
        // 27%.
        checker.downloaded = 12345678;
        checker.progress = 12345678.0 / 45600000.0;
        auto& card = show (UpdateChecker::downloading);
        EXPECT_EQ (text (card.progressLine.getText()), "12.3 of 45.6 MB");
        EXPECT_DOUBLE_EQ (card.bar.value, checker.progress);
        EXPECT_EQ (text (Overlay::Bar::textFor (card.bar.value)), "27%");
        EXPECT_EQ (text (Overlay::Bar::textFor (0.0)), "0%");
        EXPECT_EQ (text (Overlay::Bar::textFor (1.0)), "100%");

        // The card reference from the downloading state is read again below; show() has refreshed
        // the same overlay.
        show (UpdateChecker::verifying);
        EXPECT_EQ (text (card.progressLine.getText()), text ("Checking size and checksum" + ellipsis));
        // Verifying has no known fraction. A negative bar value stands for that, and textFor()
        // then gives an empty text instead of a percentage.
        EXPECT_LT (card.bar.value, 0.0);
        EXPECT_TRUE (Overlay::Bar::textFor (card.bar.value).isEmpty());
    }

    TEST_F (UpdateCard, LayoutInTheEditorAndNarrowHosts)
    {
        for (const auto state : everyState)
        {
            SCOPED_TRACE (nameOf (state));
            auto& card = show (state);
            EXPECT_EQ (card.getBounds(), host.getLocalBounds());
            EXPECT_EQ (card.card.getWidth(), 460);
            EXPECT_EQ (card.card.getX(), 250);
            // One unit of slack, because a card of odd height can't be centred exactly in 600.
            EXPECT_LE (std::abs (card.card.getCentreY() - 300), 1);

            // The padding is 22 on each side: the card ends at 250 + 460 = 710, so its content
            // ends at 688.
            const auto innerRight = card.card.getRight() - 22;

            if (card.primary.isVisible())
            {
                EXPECT_EQ (card.primary.getRight(), innerRight);
                EXPECT_GE (card.primary.getWidth(), 96);
                EXPECT_EQ (card.primary.getHeight(), 34);
                EXPECT_EQ (card.primary.getBottom(), card.card.getBottom() - 22);
            }

            if (card.secondary.isVisible())
            {
                // The 10-unit gap is kept even without a primary button: Cancel in the checking
                // state ends at 688 - 10 = 678.
                EXPECT_EQ (card.secondary.getRight(),
                           card.primary.isVisible() ? card.primary.getX() - 10 : innerRight - 10);
            }

            // 250 + 22 = 272, and 460 less twice 22 leaves 416 for the title.
            EXPECT_EQ (card.title.getX(), 272);
            EXPECT_EQ (card.title.getY(), card.card.getY() + 22);
            EXPECT_EQ (card.title.getWidth(), 416);
        }

        // The host's resizes reach the card.
        host.setSize (720, 450);
        // No show() in between: the resize alone has to move the overlay.
        EXPECT_EQ (checker.getOverlay()->getBounds(), host.getLocalBounds());

        struct Size { int w, h, cardWidth; };
        // The card gets the host's width less 32, at most 460 and at least 0. So 492 is the
        // narrowest host with a full card, 400 gives 368, and 10 gives 0 instead of -22. In a host
        // 75 wide the card is 43, one less than its own two paddings of 22, so the inner width
        // would be -1 without a floor.
        const Size sizes[] = { { 492, 600, 460 }, { 400, 300, 368 }, { 75, 31, 43 }, { 40, 20, 8 }, { 10, 10, 0 }, { 0, 0, 0 } };

        for (const auto& s : sizes)
        {
            SCOPED_TRACE (juce::String (s.w) + " x " + juce::String (s.h));
            host.setSize (s.w, s.h);

            for (const auto state : everyState)
            {
                auto& card = show (state);
                EXPECT_EQ (card.card.getWidth(), s.cardWidth);
                EXPECT_GE (card.card.getHeight(), 0);
                // The same 32 units stay free vertically; a host 31 high leaves no height at all.
                EXPECT_LE (card.card.getHeight(), juce::jmax (0, s.h - 32));

                for (auto* child : card.getChildren())
                {
                    EXPECT_GE (child->getWidth(), 0);
                    EXPECT_GE (child->getHeight(), 0);
                }

                // A JUCE image needs at least one pixel each way, so the 0 x 0 host is painted
                // into a 1 x 1 image.
                juce::Image image (juce::Image::ARGB, juce::jmax (1, s.w), juce::jmax (1, s.h), true);
                juce::Graphics g (image);
                host.paintEntireComponent (g, false);   // must not trip on empty areas
            }
        }
    }

    TEST_F (UpdateCard, ReleaseNotesGetAtMost140UnitsAndAtLeast48)
    {
        // 80 copies of a 41-character sentence, 3280 characters, need far more than 140 units once
        // wrapped, so the upper limit decides the height.
        checker.release.notes = juce::String::repeatedString ("A long line of release notes that wraps. ", 80);
        auto& card = show (UpdateChecker::available);
        EXPECT_EQ (card.notes.getHeight(), 140);
        EXPECT_EQ (card.notes.getY(), card.body.getBottom() + 10);

        // A host 200 high leaves 200 - 32 = 168 for the card, with 16 above and below. The notes
        // give way first, but stop at 48.
        host.setSize (960, 200);
        show (UpdateChecker::available);
        EXPECT_EQ (card.notes.getHeight(), 48);
        EXPECT_EQ (card.card.getHeight(), 168);
        EXPECT_EQ (card.card.getY(), 16);
    }

    TEST_F (UpdateCard, EscapeInEveryState)
    {
        struct Row { int state; int after; };
        // Verifying is the one state that Escape leaves as it is; in the others it hides the card.
        const Row rows[] = {
            { UpdateChecker::checking, UpdateChecker::hidden },
            { UpdateChecker::upToDate, UpdateChecker::hidden },
            { UpdateChecker::available, UpdateChecker::hidden },
            { UpdateChecker::downloading, UpdateChecker::hidden },
            { UpdateChecker::verifying, UpdateChecker::verifying },
            { UpdateChecker::readyToInstall, UpdateChecker::hidden },
            { UpdateChecker::installerOpen, UpdateChecker::hidden },
            { UpdateChecker::failed, UpdateChecker::hidden },
        };

        // Escape counts with any modifier held.
        for (const int modifiers : { 0, (int) juce::ModifierKeys::shiftModifier, (int) juce::ModifierKeys::ctrlModifier })
            for (const auto& r : rows)
            {
                SCOPED_TRACE (juce::String (nameOf (r.state)) + " modifiers " + juce::String (modifiers));
                auto& card = show (r.state);
                // True means the key was used up, also while verifying, where nothing changes.
                // JUCE would otherwise offer the key to the parent components.
                EXPECT_TRUE (card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, modifiers, 0)));
                EXPECT_EQ (checker.state, r.after);
                EXPECT_EQ (card.isVisible(), r.after != UpdateChecker::hidden);
            }

        // Every other key is swallowed and changes nothing.
        auto& card = show (UpdateChecker::available);
        EXPECT_TRUE (card.keyPressed (juce::KeyPress ('a')));
        EXPECT_EQ (checker.state, UpdateChecker::available);
    }

    TEST_F (UpdateCard, DimmedHostAndCardBodyInPixels)
    {
        // The snapshots are kept in the build folder, one for each state and scale, so the card
        // can also be looked at by eye.
        const auto folder = juce::File (SKELDER_BINARY_DIR).getChildFile ("update-card");
        folder.createDirectory();
        const auto cardColour = look.findColour (juce::ResizableWindow::backgroundColourId);

        for (const auto state : everyState)
        {
            SCOPED_TRACE (nameOf (state));
            checker.downloaded = 12345678;
            checker.progress = 12345678.0 / 45600000.0;
            auto& card = show (state);

            // Scale 2 checks the same points as on a high-density display.
            for (const auto scale : { 1.0f, 2.0f })
            {
                const auto image = host.createComponentSnapshot (host.getLocalBounds(), true, scale);
                // Takes a point in the host's coordinates and finds its pixel in the scaled image:
                // (20, 20) is pixel (40, 40) at scale 2.
                const auto at = [&] (int x, int y) { return image.getPixelAt (juce::roundToInt (x * scale), juce::roundToInt (y * scale)); };

                // Outside the card: the host's grey under black at 0.55.
                const auto dim = at (20, 20);
                // Black at 0.55 lets 0.45 of the grey through: 128 * 0.45 = 57.6, with a tolerance
                // of 2 for rounding.
                EXPECT_NEAR (dim.getRed(), 0x80 * 0.45, 2.0);
                EXPECT_EQ (dim.getRed(), dim.getBlue());

                // Inside the card's margin: its body colour, opaque.
                const auto body = at (card.card.getX() + 12, card.card.getY() + 12);
                EXPECT_EQ (body.getARGB(), cardColour.getARGB());

                // The primary button is the emphasised one, the secondary a dark one.
                if (card.primary.isVisible())
                {
                    // Four units in from the left edge at mid-height, which is clear of both the
                    // rounded corners and the label.
                    EXPECT_EQ (at (card.primary.getX() + 4, card.primary.getBounds().getCentreY()).getARGB(),
                               tesk::palette()[4].getARGB());
                }

                if (card.secondary.isVisible())
                {
                    EXPECT_EQ (at (card.secondary.getX() + 4, card.secondary.getBounds().getCentreY()).getARGB(),
                               tesk::palette()[1].getARGB());
                }

                juce::PNGImageFormat png;
                juce::FileOutputStream out (folder.getChildFile (juce::String (nameOf (state)) + "@" + juce::String ((int) scale) + "x.png"));
                // A JUCE FileOutputStream opens an existing file at its end, so without these two
                // calls a second run would append to the old picture.
                out.setPosition (0);
                out.truncate();
                png.writeImageToStream (image, out);
            }
        }
    }

    TEST_F (UpdateCard, ButtonsDriveTheChecker)
    {
        auto& card = show (UpdateChecker::upToDate);
        card.primary.triggerClick();
        // triggerClick() only posts the click; the button acts once the message loop has run.
        pumpFor (20);
        EXPECT_EQ (checker.state, UpdateChecker::hidden);

        show (UpdateChecker::failed);
        card.primary.triggerClick();
        pumpFor (20);
        EXPECT_EQ (checker.state, UpdateChecker::hidden);
        // The card hides after a failure only because the page opened; the recorder holds the
        // address it was given.
        EXPECT_EQ (shell.pages.joinIntoString ("|"), "https://kelvara.com/skelder");

        show (UpdateChecker::available);
        card.secondary.triggerClick();
        pumpFor (20);
        EXPECT_EQ (checker.state, UpdateChecker::hidden);
        EXPECT_EQ (card.primary.getComponentID(), "primary");
        EXPECT_EQ (card.primary.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    }

    // The rest needs a real window: focus, showing, the bar's timer, the mouse.
    TEST_F (UpdateCard, FocusTimerAndClicksInAWindow)
    {
        // Focus and showing need a window on a display, so the test is skipped on a machine
        // without one.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "needs a display";

        // Set before addToDesktop(), which makes a semi-transparent window for a component that
        // isn't opaque.
        host.setOpaque (true);
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);
        host.toFront (true);
        pumpFor (100);

        auto& card = show (UpdateChecker::available);
        EXPECT_TRUE (card.isShowing());
        // The system grants focus some time after the window appears, so it is waited for instead
        // of checked at once.
        EXPECT_TRUE (pumpUntil ([&] { return card.primary.hasKeyboardFocus (false); }, 2000));

        show (UpdateChecker::verifying);
        // Verifying has no button to take the focus, so the card takes it and keys still end up
        // there.
        EXPECT_TRUE (pumpUntil ([&] { return card.hasKeyboardFocus (false); }, 2000));
        // With no known fraction the bar is animated by its timer. A real fraction, 0.5 below, has
        // to stop it again.
        EXPECT_TRUE (pumpUntil ([&] { return card.bar.isTimerRunning(); }, 2000));

        checker.progress = 0.5;
        show (UpdateChecker::downloading);
        EXPECT_TRUE (pumpUntil ([&] { return ! card.bar.isTimerRunning(); }, 2000));

        // A click on the dimmed area goes to the card, which ignores it; the host never sees it.
        const auto outside = juce::Point<int> (10, 10);
        // The overlay covers the whole host, so even a point far outside the visible card finds
        // the overlay.
        EXPECT_EQ (host.getComponentAt (outside), &card);

        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent down (mouse, outside.toFloat(), juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0,
                                     &card, &card, now, outside.toFloat(), now, 1, false);
        // The event is built by hand and passed straight to the card's handlers, so no real
        // pointer has to move.
        card.mouseDown (down);
        card.mouseUp (down);
        EXPECT_EQ (host.clicks, 0);
        EXPECT_EQ (checker.state, UpdateChecker::downloading);

        // Hidden first and then taken off the desktop, so the host has no window left when the
        // fixture is torn down.
        show (UpdateChecker::hidden);
        host.removeFromDesktop();
    }
}
