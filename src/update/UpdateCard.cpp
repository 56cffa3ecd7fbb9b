/*
 * Draws the update card over the host and turns the checker's state into what the user sees. After
 * a state change configure() picks the texts for that state, shows only the parts it needs, and
 * then runs refreshProgress() and resized(). While a download runs, refreshProgress() alone
 * updates the bar and its line, so the layout stays put. The card keeps no state of the flow
 * itself: it reads the owner's fields, and its buttons and Escape call back into the owner.
 * resized() computes the card rectangle that paint() then fills.
 */
#include "update/UpdateCard.h"

namespace kelvara::update
{
    namespace
    {
        const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

        // Decimal megabytes (1,000,000 bytes) with one decimal place: 12345678 bytes gives "12.3".
        juce::String megabytes (juce::int64 bytes)
        {
            return juce::String ((double) bytes / 1000000.0, 1);
        }

        // Sizes of the card, in units of the host.
        constexpr int outerMargin = 32;
        constexpr int gapAfterTitle = 8;
        constexpr int gapBeforeNotes = 10;
        constexpr int gapBeforeBar = 14;
        constexpr int barHeight = 18;
        constexpr int gapBeforeLine = 6;
        constexpr int lineHeight = 18;
        constexpr int buttonHeight = 34;
        constexpr int buttonGap = 10;
    }

    //==============================================================================
    UpdateChecker::Overlay::Bar::Bar()
    {
        // Added without being made visible: paint() does the drawing, and this object is there
        // because drawProgressBar wants a ProgressBar to work with.
        addChildComponent (bar);
    }

    UpdateChecker::Overlay::Bar::~Bar()
    {
        stopTimer();
    }

    // 0.426 gives "43%". A negative value, the sign for an unknown fraction, gives no text.
    juce::String UpdateChecker::Overlay::Bar::textFor (double v)
    {
        return v >= 0.0 ? juce::String (juce::roundToInt (v * 100.0)) + "%" : juce::String();
    }

    void UpdateChecker::Overlay::Bar::paint (juce::Graphics& g)
    {
        // The moving pattern needs frames only while it is on screen.
        if (value < 0.0 && isShowing() && ! isTimerRunning())
            startTimerHz (30);

        shown = value;
        getLookAndFeel().drawProgressBar (g, bar, getWidth(), getHeight(), value, textFor (value));
    }

    void UpdateChecker::Overlay::Bar::resized()
    {
        bar.setBounds (getLocalBounds());
    }

    void UpdateChecker::Overlay::Bar::timerCallback()
    {
        // Stops itself once a real fraction has arrived or the bar has left the screen; paint()
        // starts it again when needed. The repaint below still runs this last time, so the moving
        // pattern gives way to the final value.
        if (value >= 0.0 || ! isShowing())
            stopTimer();

        repaint();
    }

    //==============================================================================
    UpdateChecker::Overlay::Overlay (UpdateChecker& o)
        : owner (o)
    {
        setWantsKeyboardFocus (true);
        setInterceptsMouseClicks (true, true);

        title.setFont (juce::Font (19.0f, juce::Font::bold));
        title.setJustificationType (juce::Justification::topLeft);
        body.setFont (juce::Font (14.5f));
        body.setJustificationType (juce::Justification::topLeft);
        progressLine.setFont (juce::Font (13.0f));
        progressLine.setJustificationType (juce::Justification::centredLeft);

        // The labels' text starts at the card's inner edge, the width the layout measures.
        for (auto* label : { &title, &body, &progressLine })
            label->setBorderSize ({});

        notes.setMultiLine (true, true);
        notes.setReadOnly (true);
        notes.setScrollbarsShown (true);
        notes.setCaretVisible (false);
        notes.setFont (juce::Font (14.0f));

        primary.setComponentID ("primary");
        secondary.setComponentID ("secondary");

        for (auto* button : { &primary, &secondary })
        {
            button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            button->setWantsKeyboardFocus (true);
        }

        primary.onClick = [this] { owner.primaryClicked(); };
        secondary.onClick = [this] { owner.close(); };

        for (auto* child : std::initializer_list<juce::Component*> { &title, &body, &notes, &bar, &progressLine, &primary, &secondary })
            addChildComponent (child);
    }

    UpdateChecker::Overlay::~Overlay()
    {
        setLookAndFeel (nullptr);
    }

    // Call this after the state has been set, since everything shown here follows from it. An
    // empty string hides its part, so a state that leaves p or s empty has no such button. In the
    // hidden state the default case leaves all four empty.
    void UpdateChecker::Overlay::configure()
    {
        const auto& release = owner.release;
        const auto name = release.name.isNotEmpty() ? release.name : juce::String ("this plug-in");
        const auto ver = release.version.toString();
        const auto& v = owner.versionText;
        const auto path = owner.installerPath.getFullPathName();
        const auto byFileManager = owner.handsOverInFileManager();

        juce::String t, b, p, s;
        bool showNotes = false, showProgress = false;

        switch (owner.state)
        {
            case checking:
                t = "Checking for updates" + ellipsis;
                b = "Asking the Kelvara update server for the latest version.";
                s = "Cancel";
                break;

            case upToDate:
                t = "You're up to date (" + v + ")";
                b = "There is no newer version of " + name + ".";
                p = "OK";
                break;

            case available:
                t = "Version " + ver + " is available";
                b = "You have " + v + ". What's new:";
                showNotes = true;
                p = "Download and install";
                s = "Later";
                break;

            case downloading:
                t = "Downloading " + name + " " + ver + ellipsis;
                b = "You can keep working while it downloads.";
                showProgress = true;
                s = "Cancel";
                break;

            // Neither button is offered here, so the focus goes to the card itself and
            // keyPressed() ignores Escape. The state is entered twice: after the download, and
            // again just before the installer is handed over.
            case verifying:
                t = "Checking the download" + ellipsis;
                b = "Making sure it is exactly the signed release.";
                showProgress = true;
                break;

            case readyToInstall:
                t = "Close your DAW to finish";
                b = byFileManager
                      ? "The download is verified and saved at " + path + ". Save your session and quit your DAW (and any "
                        "other app using " + name + ") before you replace the plug-in -- a plug-in that is in use cannot be "
                        "replaced."
                      : "The installer opens next. Save your session and quit your DAW (and any other app using " + name
                        + ") before you click Install -- a plug-in that is in use cannot be replaced.";
                p = byFileManager ? "Show in file manager" : "Open the installer";
                s = "Later";
                break;

            case installerOpen:
                t = byFileManager ? "The download is in your file manager" : "The installer is open";
                b = byFileManager
                      ? "It is saved at " + path + ". Save your work and quit your DAW, then replace the plug-in with the "
                        "one in the download. " + name + " " + ver + " is ready the next time you open your DAW."
                      : "Save your work, close your DAW, then follow the installer's steps. " + name + " " + ver
                        + " is ready the next time you open your DAW.";
                p = "OK";
                break;

            case failed:
                t = owner.errorTitle;
                b = owner.errorBody;
                p = "Open download page";
                s = "Close";
                break;

            default:
                break;
        }

        title.setText (t, juce::dontSendNotification);
        body.setText (b, juce::dontSendNotification);
        notes.setText (release.notes.isNotEmpty() ? release.notes : juce::String ("(No release notes.)"), false);
        primary.setButtonText (p);
        secondary.setButtonText (s);

        title.setVisible (t.isNotEmpty());
        body.setVisible (b.isNotEmpty());
        primary.setVisible (p.isNotEmpty());
        secondary.setVisible (s.isNotEmpty());
        notes.setVisible (showNotes);
        bar.setVisible (showProgress);
        progressLine.setVisible (showProgress);

        refreshProgress();
        // Called by hand because new texts and visibilities change the heights while the
        // component's own size stays the same, and JUCE calls it only for a new size.
        resized();
        repaint();

        // Only a component that is on screen can take the focus, which is why showCard() makes the
        // card visible before it calls configure().
        if (isShowing())
        {
            if (primary.isVisible())
                primary.grabKeyboardFocus();
            else
                grabKeyboardFocus();
        }
    }

    void UpdateChecker::Overlay::refreshProgress()
    {
        if (owner.state == verifying)
        {
            // Negative means no known fraction: Bar then runs the moving pattern and shows no
            // percentage.
            bar.value = -1.0;
            progressLine.setText ("Checking size and checksum" + ellipsis, juce::dontSendNotification);
        }
        else
        {
            bar.value = owner.progress;
            progressLine.setText (megabytes (owner.downloaded) + " of " + megabytes (owner.installer.size) + " MB",
                                  juce::dontSendNotification);
        }

        bar.repaint();
    }

    void UpdateChecker::Overlay::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black.withAlpha (0.55f));

        const auto background = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        g.setColour (background);
        g.fillRoundedRectangle (card.toFloat(), 10.0f);
        g.setColour (background.contrasting (0.18f));
        g.drawRoundedRectangle (card.toFloat().reduced (0.5f), 10.0f, 1.0f);
    }

    bool UpdateChecker::Overlay::keyPressed (const juce::KeyPress& key)
    {
        // Escape whatever modifier is held, as everywhere else in the editor.
        if (key.isKeyCode (juce::KeyPress::escapeKey))
        {
            // Without a secondary button only the check and the download can be stopped;
            // the verification runs to its end.
            if (secondary.isVisible() || owner.state != verifying)
                owner.close();
        }

        // Reports every key that gets here as used, so that none is passed on to the components
        // behind the card.
        return true;
    }

    // The height the label's wrapped text takes at this width, rounded up with 4 to spare: a
    // layout 33.2 high gives 34 + 4 = 38. A hidden label needs none, and for the body resized()
    // then leaves out the gap as well.
    int UpdateChecker::Overlay::neededHeight (const juce::Label& label, int width)
    {
        if (! label.isVisible())
            return 0;

        // Measured in the font the look-and-feel will draw it with.
        juce::AttributedString text;
        text.setWordWrap (juce::AttributedString::byWord);
        text.append (label.getText(), const_cast<juce::Label&> (label).getLookAndFeel().getLabelFont (const_cast<juce::Label&> (label)));

        juce::TextLayout layout;
        layout.createLayout (text, (float) juce::jmax (1, width));
        return (int) std::ceil (layout.getHeight()) + 4;
    }

    // Settles the card's height first, then places the parts from the top down and the buttons
    // along the bottom. In a host 800 wide, cw = 492, CW = 460 and TW = 492 - 44 - 32 = 416, which
    // is the card's width less the margin on both sides.
    void UpdateChecker::Overlay::resized()
    {
        const auto W = getWidth(), H = getHeight();
        const auto cw = juce::jmin (W, maxWidth);
        const auto CW = juce::jmax (0, cw - outerMargin);
        const auto TW = juce::jmax (0, cw - 2 * margin - outerMargin);

        const auto th = neededHeight (title, TW);
        const auto bh = neededHeight (body, TW);
        const auto buttons = primary.isVisible() || secondary.isVisible();

        // What everything but the notes asks for. While downloading, with a title of 28 and a body
        // of 22: 28 + 30 + 54 + 56 + 44 = 212.
        const auto content = th + (bh > 0 ? bh + gapAfterTitle : 0) + (buttons ? buttonHeight + 2 * 10 : 0)
                           + (bar.isVisible() ? gapBeforeBar + barHeight + gapBeforeLine + lineHeight : 0) + 2 * margin;
        const auto room = juce::jmax (0, H - outerMargin);

        auto notesH = 0;

        if (notes.isVisible())
        {
            const auto free = room - content;
            // The notes get what is left, up to 140, with 10 kept back for the gap before them:
            // 412 free gives 150 - 10 = 140, and 70 gives 60. Below 58 they still ask for 48, and
            // room then caps the card's height.
            notesH = free >= 58 ? juce::jmin (free, 150) - 10 : 48;
        }

        const auto CH = juce::jmax (0, juce::jmin (content + (notesH > 0 ? notesH + gapBeforeNotes : 0), room));
        card = { W / 2 - CW / 2, H / 2 - CH / 2, CW, CH };

        const auto x = card.getX() + margin;
        auto y = card.getY() + margin;
        auto remaining = juce::jmax (CH - 2 * margin, 0);

        // Hands out height until the card's inner space is used up, so parts further down shrink
        // to nothing instead of running past the edge: with 30 left, requests for 28, 8 and 20 get
        // 28, 2 and 0.
        const auto take = [&] (int h)
        {
            const auto got = juce::jlimit (0, remaining, h);
            remaining -= got;
            return got;
        };

        const auto place = [&] (juce::Component& c, int h)
        {
            const auto got = take (h);
            c.setBounds (x, y, TW, got);
            y += got;
        };

        const auto gap = [&] (int h) { y += take (h); };

        place (title, th);

        if (bh > 0)
        {
            gap (gapAfterTitle);
            place (body, bh);
        }

        if (notesH > 0)
        {
            gap (gapBeforeNotes);
            place (notes, notesH);
        }

        if (bar.isVisible())
        {
            gap (gapBeforeBar);
            place (bar, barHeight);
            gap (gapBeforeLine);
            place (progressLine, lineHeight);
        }

        // The button row hangs from the card's inner bottom edge, whatever the parts above have
        // used. It is filled from the right, so secondary lands to the left of primary.
        const auto inner = card.reduced (margin);
        const auto rowH = juce::jmin (buttonHeight, inner.getHeight());
        const auto rowTop = inner.getBottom() - rowH;
        auto right = inner.getRight();

        const auto placeButton = [&] (juce::TextButton& b)
        {
            if (! b.isVisible())
                return;

            // At least 72 + 24 = 96 wide, but never wider than the space left in the row. A best
            // width of 130 gives 154; in a row of 416 the secondary button then has 416 - 154 - 10
            // = 252 to itself.
            const auto w = juce::jmin (juce::jmax (b.getBestWidthForHeight (buttonHeight), 72) + 24,
                                       juce::jmax (0, right - inner.getX()));
            b.setBounds (right - w, rowTop, w, rowH);
            right -= w;
        };

        placeButton (primary);
        right = juce::jmax (inner.getX(), right - buttonGap);
        placeButton (secondary);
    }
}
