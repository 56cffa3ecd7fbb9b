/*
 * Checks the third-party notices from their text to the overlay that shows them. The text tests
 * parse the numbered contents with contents() and hold them against the sections below and against
 * the libraries the built plug-in really links. The overlay tests use Panel, a plain parent
 * component without a window, and call the key, mouse and button handlers directly. Work that the
 * overlay or its scroll bars post for later runs only when pump() is called, so where a test pumps
 * decides what it sees.
 */
#include "SceneTestSupport.h"
#include "editor/NoticesOverlay.h"
#include "kit/LookAndFeel.h"
#include "kit/LookTestSupport.h"
#include "support/BuiltPlugin.h"
#include "support/ChildRun.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
// Handles messages until the queue is empty, including those posted by the messages it handles.
// The true argument makes the call return instead of waiting when nothing is pending.
void pump()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

// The notices' numbered contents: "  N. name: licences".
juce::StringArray contents (const juce::StringArray& lines)
{
    juce::StringArray names;
    for (const auto& line : lines)
    {
        // A line counts only if its number is the next one due, so other indented text and numbers
        // out of sequence are passed over. With no names yet, "  1. JUCE 7.0.5: ..." yields "JUCE
        // 7.0.5": the dots in the version are not followed by a space and do not split it. The
        // first rule ends the contents.
        const auto trimmed = line.trimStart();
        if (line.startsWith ("  ") && trimmed.upToFirstOccurrenceOf (". ", false, false) == juce::String (names.size() + 1))
            names.add (trimmed.fromFirstOccurrenceOf (". ", false, false).upToFirstOccurrenceOf (": ", false, false));
        else if (line.startsWith ("====="))
            break;
    }
    return names;
}

// The overlay starts hidden because addChildComponent does not show it. It is declared after its
// parent and so is destroyed first.
struct Panel
{
    juce::Component editor;
    kelvaranotices::Overlay overlay;
    explicit Panel (int w = 960, int h = 600)
    {
        editor.setBounds (0, 0, w, h);
        editor.addChildComponent (overlay);
        overlay.setBounds (editor.getLocalBounds());
    }
};
} // namespace

TEST (Notices, TextHasTitleSentenceContentsAndRuledSections)
{
    const auto text = kelvaranotices::text();
    ASSERT_TRUE (text.isNotEmpty());
    EXPECT_FALSE (text.containsChar ('\r')) << "line feeds only";
    EXPECT_TRUE (text.endsWithChar ('\n'));
    const auto utf8 = text.toUTF8();
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (utf8.getAddress(), (int) std::strlen (utf8.getAddress())));

    juce::StringArray lines;
    lines.addLines (text);
    EXPECT_EQ (lines[0], "Skelder Dub Siren Effect -- third-party notices");
    // The sentence is wrapped over two lines in the text, so they are joined with a space before
    // comparing.
    EXPECT_EQ (lines[2] + " " + lines[3], "Skelder Dub Siren Effect includes the open-source software and fonts listed "
                                          "below; their licences require the notices that follow.");

    const auto names = contents (lines);
    // A change in the contents' format would leave this list short or empty; stopping here keeps
    // the section checks from running on nothing.
    ASSERT_GE (names.size(), 5);
    // Each section: a rule, "N. name", a rule, in the contents' order.
    int next = 0;
    for (int i = 0; i + 2 < lines.size(); ++i)
        if (lines[i].startsWith ("=====") && lines[i + 2].startsWith ("====="))
        {
            // Stops before names is read past its end when there are more sections than contents
            // entries.
            ASSERT_LT (next, names.size());
            EXPECT_EQ (lines[i + 1], juce::String (next + 1) + ". " + names[next]);
            EXPECT_EQ (lines[i], juce::String::repeatedString ("=", 78));
            ++next;
            // Together with the loop's own step this moves past the closing rule, which would
            // otherwise be tried as the opening rule of another section.
            i += 2;
        }
    // Catches the opposite case, a contents entry without a section.
    EXPECT_EQ (next, names.size());

    // Full licence texts, not just their names.
    for (const auto* phrase : { "GNU GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007", "SIL OPEN FONT LICENSE Version 1.1",
                                "Permission is hereby granted, free of charge", "Permission to use, copy, modify, and/or distribute" })
        EXPECT_TRUE (text.contains (phrase)) << phrase;
    // Nothing about components this build does not contain.
    for (const auto* absent : { "Monocypher", "libFLAC", "Ogg Vorbis" })
        EXPECT_FALSE (names.joinIntoString ("|").contains (absent)) << absent;
}

// The contents name what the plug-in links, and only libraries it links.
TEST (Notices, ContentsMatchTheLibrariesThePluginLinks)
{
    const auto bundle = skld::test::builtVst3Bundle();
    if (! bundle.exists())
        GTEST_SKIP() << "no plug-in formats in this build";
    const auto binaries = bundle.findChildFiles (juce::File::findFiles, true, "*.so");
    ASSERT_EQ (binaries.size(), 1);
    // Lists the dynamic section, which names the libraries the plug-in links directly, not those
    // that its libraries need in turn.
    const auto run = skld::test::runChild ({ "readelf", "-d", binaries[0].getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    std::set<juce::String> needed;
    for (const auto& line : juce::StringArray::fromLines (run.output))
        if (line.contains ("(NEEDED)"))
            needed.insert (line.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false));
    ASSERT_FALSE (needed.empty());

    // Library file name prefix -> the component's name in the notices.
    const std::map<juce::String, juce::String> components {
        { "libcurl.so", "curl (libcurl)" }, { "libfreetype.so", "FreeType" }, { "libpng16.so", "libpng" },
        { "libjpeg.so", "libjpeg-turbo" }, { "libz.so", "zlib" }, { "libebur128.so", "libebur128" },
        { "libsodium.so", "libsodium" }, { "libexpat.so", "Expat (libexpat)" }, { "libjson-c.so", "json-c" },
    };
    // The C and C++ runtimes of the system, which need no notice.
    const juce::StringArray runtime { "libc.so", "libm.so", "libstdc++.so", "libgcc_s.so", "ld-linux", "libpthread.so", "libdl.so", "librt.so" };

    const auto names = contents (juce::StringArray::fromLines (kelvaranotices::text()));
    // Gathered in the first loop for the reverse check in the second, so the order of the two
    // loops matters.
    std::set<juce::String> linkedComponents;
    for (const auto& library : needed)
    {
        // Prefixes are compared because the names end in a version, and for the loader "ld-linux"
        // in the architecture too.
        bool isRuntime = false;
        for (const auto& r : runtime)
            isRuntime = isRuntime || library.startsWith (r);
        if (isRuntime)
            continue;
        bool known = false;
        // The ".so" in each prefix keeps similar names apart: "libz.so" matches libz.so.1 but not
        // libzstd.so.1.
        for (const auto& [prefix, name] : components)
            if (library.startsWith (prefix))
            {
                known = true;
                linkedComponents.insert (name);
                EXPECT_TRUE (names.contains (name)) << library << " is linked but has no notice";
            }
        // A newly linked library fails here until it is added to one of the two tables above.
        EXPECT_TRUE (known) << library << " is linked but unknown to the notices";
    }
    // The reverse check reaches only the components in the table; notices for code that is
    // compiled in are looked for by name below.
    for (const auto& [prefix, name] : components)
    {
        if (names.contains (name))
        {
            EXPECT_EQ (linkedComponents.count (name), 1u) << name << " is in the notices but not linked";
        }
    }
    // Compiled in rather than linked: the framework, the format interfaces and the typeface.
    for (const auto* name : { "JUCE 7.0.5", "DM Sans typeface" })
        EXPECT_TRUE (names.contains (name)) << name;
    // Joined into one string so that part of a name is enough; contains() on the array would need
    // the whole entry.
    EXPECT_TRUE (names.joinIntoString ("|").contains ("VST3 SDK interface code"));
    EXPECT_TRUE (names.joinIntoString ("|").contains ("LV2 interface code"));
}

TEST (NoticesOverlay, PanelGeometryAtTheEditorsSizes)
{
    Panel p;
    EXPECT_FALSE (p.overlay.isVisible());
    // The text view and the button do not exist until open() creates them.
    EXPECT_EQ (p.overlay.textView, nullptr);
    p.overlay.open();
    EXPECT_TRUE (p.overlay.isVisible());
    ASSERT_NE (p.overlay.textView, nullptr);
    ASSERT_NE (p.overlay.closeButton, nullptr);
    // The panel is centred: (960 - 720) / 2 = 120 at each side, with 20 above and below. The text
    // view is inset by 16 at the sides, and the button's right edge, 728 + 96 = 824, lines up with
    // the text's.
    EXPECT_EQ (p.overlay.panelBounds(), juce::Rectangle<int> (120, 20, 720, 560));
    EXPECT_EQ (p.overlay.textView->getBounds(), juce::Rectangle<int> (136, 64, 688, 460));
    EXPECT_EQ (p.overlay.closeButton->getBounds(), juce::Rectangle<int> (728, 534, 96, 28));
    EXPECT_EQ (p.overlay.closeButton->getButtonText(), "Close");

    Panel small (720, 450);
    small.overlay.open();
    // Too narrow for 720, so the panel takes the editor's size less 20 on each side: 680 by 410.
    EXPECT_EQ (small.overlay.panelBounds(), juce::Rectangle<int> (20, 20, 680, 410));
    Panel tiny (100, 100);
    // The panel has a smallest size, here larger than the editor itself. It can be asked for
    // without opening the overlay.
    EXPECT_EQ (tiny.overlay.panelBounds().getWidth(), 200);
    EXPECT_EQ (tiny.overlay.panelBounds().getHeight(), 160);
}

TEST (NoticesOverlay, TextViewIsReadOnlyUnwrappedAndStartsAtTheTop)
{
    Panel p;
    p.overlay.open();
    auto& view = *p.overlay.textView;
    EXPECT_EQ (view.getText(), kelvaranotices::text());
    EXPECT_TRUE (view.isReadOnly());
    EXPECT_TRUE (view.isMultiLine());
    // With wrapping on, the text could not be wider than its view.
    EXPECT_GT (view.getTextWidth(), view.getWidth()) << "long lines scroll sideways";
    EXPECT_EQ (view.getCaretPosition(), 0);
    EXPECT_EQ (view.findColour (juce::TextEditor::backgroundColourId), p.overlay.textBackground);
}

TEST (NoticesOverlay, EscapeCloseAndClicksOutsideClose)
{
    Panel p;
    p.overlay.open();
    // The return value tells whether the key was used; false lets it go on to the parent.
    EXPECT_FALSE (p.overlay.keyPressed (juce::KeyPress ('a'))) << "other keys travel on to the editor";
    EXPECT_TRUE (p.overlay.isVisible());
    EXPECT_TRUE (p.overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (p.overlay.isVisible());

    // Escape closes whatever modifier is held with it.
    const int modifiers[] = { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier,
                              juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier };
    for (int mods : modifiers)
    {
        p.overlay.open();
        EXPECT_TRUE (p.overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys (mods), 0))) << mods;
        EXPECT_FALSE (p.overlay.isVisible()) << mods;
    }
    p.overlay.open();
    EXPECT_FALSE (p.overlay.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::shiftModifier, 'A')));
    EXPECT_TRUE (p.overlay.isVisible());
    p.overlay.dismiss();

    p.overlay.open();
    // Calls the button's handler directly, so no mouse event or message loop is needed.
    p.overlay.closeButton->onClick();
    EXPECT_FALSE (p.overlay.isVisible());

    p.overlay.open();
    // The panel starts at x 120 and its text at 136, so 125 is on the panel but beside the text;
    // 60 is outside the panel.
    p.overlay.mouseDown (looktest::mouseAt (p.overlay, { 125.0f, 300.0f })); // the panel's margin
    EXPECT_TRUE (p.overlay.isVisible());
    p.overlay.mouseDown (looktest::mouseAt (p.overlay, { 60.0f, 300.0f })); // the dimmed area
    EXPECT_FALSE (p.overlay.isVisible());
}

TEST (NoticesOverlay, ReadingKeysScrollTheText)
{
    Panel p;
    p.overlay.open();
    juce::Viewport* view = nullptr;
    // The text editor has no public access to its viewport, so it is looked for among the
    // children. If none is a viewport, the last cast leaves null and the assertion below stops the
    // test.
    for (auto* child : p.overlay.textView->getChildren())
        if ((view = dynamic_cast<juce::Viewport*> (child)) != nullptr)
            break;
    ASSERT_NE (view, nullptr);
    // The furthest the view can scroll: the height of the content less the part that is visible.
    const int bottom = view->getViewedComponent()->getHeight() - view->getViewHeight();
    ASSERT_GT (bottom, 1000) << "the notices are much longer than the view";

    // The scroll bar tells the view asynchronously.
    const auto press = [&] (int code, int mods = 0)
    {
        // The key goes to the overlay, not to the text view, so this also checks that the overlay
        // passes reading keys on.
        const bool used = p.overlay.keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0));
        pump();
        return used;
    };
    EXPECT_TRUE (press (juce::KeyPress::endKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (view->getViewPositionY(), bottom);
    EXPECT_TRUE (press (juce::KeyPress::homeKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (view->getViewPositionY(), 0);
    EXPECT_TRUE (press (juce::KeyPress::pageDownKey));
    const int page = view->getViewPositionY();
    EXPECT_GT (page, view->getViewHeight() / 2);
    EXPECT_TRUE (press (juce::KeyPress::downKey));
    EXPECT_GT (view->getViewPositionY(), page);
    EXPECT_TRUE (press (juce::KeyPress::upKey));
    // Down and up must cancel out exactly, or page up would not land on 0 next.
    EXPECT_EQ (view->getViewPositionY(), page);
    EXPECT_TRUE (press (juce::KeyPress::pageUpKey));
    EXPECT_EQ (view->getViewPositionY(), 0);
    // End without Ctrl also goes to the end of the text, not just to the end of a line.
    EXPECT_TRUE (press (juce::KeyPress::endKey));
    EXPECT_EQ (view->getViewPositionY(), bottom);
    EXPECT_TRUE (p.overlay.isVisible()) << "reading keys do not close the notices";
}

TEST (NoticesOverlay, ChildrenAreReleasedAfterDismissalUnlessReopened)
{
    Panel p;
    p.overlay.open();
    auto* first = p.overlay.textView.get();
    // Moves the caret away from the start, so that position 0 further down shows a newly opened
    // view at its beginning.
    first->moveCaretToEnd();
    p.overlay.dismiss();
    // No messages are handled between dismiss() and open(), so the release is still waiting when
    // the overlay opens again and must then leave the children alone.
    p.overlay.open();
    pump();
    EXPECT_EQ (p.overlay.textView.get(), first) << "reopened before the release: kept";

    p.overlay.dismiss();
    // This time nothing reopens the overlay, so the waiting release runs and frees both children.
    pump();
    EXPECT_EQ (p.overlay.textView, nullptr);
    EXPECT_EQ (p.overlay.closeButton, nullptr);
    p.overlay.open();
    ASSERT_NE (p.overlay.textView, nullptr);
    EXPECT_EQ (p.overlay.textView->getCaretPosition(), 0);

    // A release posted before the overlay is gone does nothing afterwards.
    auto owned = std::make_unique<Panel>();
    owned->overlay.open();
    owned->overlay.dismiss();
    // Destroys the overlay while its release is still queued; pump() then runs the message without
    // its target.
    owned.reset();
    pump();
}

TEST (NoticesOverlay, MenuItemOpensTheOverlayWhileItExists)
{
    auto p = std::make_unique<Panel>();
    juce::PopupMenu menu;
    kelvaranotices::addMenuItem (menu, p->overlay);
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    // A copy of the item, so its action can still be called after the panel is gone.
    auto item = items.getItem();
    // The CharPointer_UTF8 wrapper is needed because a String made from plain characters expects
    // ASCII.
    EXPECT_EQ (item.text, juce::String (juce::CharPointer_UTF8 ("Third-party notices\xe2\x80\xa6")));
    ASSERT_TRUE (item.action != nullptr);
    item.action();
    EXPECT_TRUE (p->overlay.isVisible());
    p.reset();
    item.action(); // the overlay is gone: nothing happens
}

TEST (NoticesOverlay, WritesPreviews)
{
    SceneArt art;
    tesk::LookAndFeel look (looktest::dmSans());
    Panel p;
    p.editor.setLookAndFeel (&look);
    // The colours are set before open(), which creates the children that use them.
    p.overlay.panelColour = tesk::palette()[9];
    p.overlay.inkColour = tesk::palette()[4];
    p.overlay.buttonColour = tesk::palette()[4];
    p.overlay.textBackground = tesk::palette()[1];
    p.overlay.open();
    const auto folder = scenetest::buildFolder().getChildFile ("scene-previews");
    folder.createDirectory();
    juce::PNGImageFormat png;
    // As opened, and scrolled to the end with Ctrl+End.
    for (const juce::String name : { "notices", "notices-end" })
    {
        // The second pass goes on with the same open overlay and only scrolls it; pump() lets the
        // scroll position reach the view before painting.
        if (name == "notices-end")
        {
            p.overlay.keyPressed (juce::KeyPress (juce::KeyPress::endKey, juce::ModifierKeys::ctrlModifier, 0));
            pump();
        }
        for (const float scale : { 1.0f, 2.0f })
        {
            juce::Image image (juce::Image::RGB, (int) (960 * scale), (int) (600 * scale), true);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            art.draw (g, {});
            // Paints the overlay and its children straight onto the scene. The overlay sits at the
            // editor's origin, so no offset is needed.
            p.overlay.paintEntireComponent (g, true);
            const auto file = folder.getChildFile (name + "@" + juce::String ((int) scale) + "x.png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            ASSERT_TRUE (png.writeImageToStream (image, out));
        }
    }
    // Detaches the look before it is destroyed; JUCE requires that no component still uses it by
    // then.
    p.editor.setLookAndFeel (nullptr);
}
