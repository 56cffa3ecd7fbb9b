// The editor in a real window, operated through the X server as a person would: pointer
// clicks and key presses are synthesized with the XTest extension, so they travel the
// same road as real ones (window manager, focus, popup menus). EditorWindowTest runs this
// program under a window manager on a display of its own; it is not a suite of its own.

#include "core/PluginProcessor.h"
#include "editor/TeskEditor.h"
#include "editor/EditorTestSupport.h"
#include "support/TestHost.h"
#include "update/UpdateCard.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef KeyPress // the event type: juce::KeyPress is meant below

#include <atomic>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

namespace
{

void pump (int milliseconds);

// Pointer and keyboard of the X server, on a connection of their own.
//
// The framework reads X events only when its connection's socket has data, but a reply it
// waits for can bring queued events along into the X library's buffer, where they then sit
// until something else arrives. While a test waits, a message the window ignores arrives
// every few milliseconds, as the traffic of a desktop would, so no event is left sitting.
struct Person
{
    Display* x = XOpenDisplay (nullptr);
    Window window = 0; // the one that hears the nudges

    ~Person()
    {
        if (x != nullptr)
            XCloseDisplay (x);
    }

    void nudge()
    {
        if (x == nullptr || window == 0)
            return;
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom (x, "SKELDER_TEST_NUDGE", False);
        e.xclient.format = 32;
        XSendEvent (x, window, False, NoEventMask, &e);
        XFlush (x);
    }

    void click (juce::Point<int> screen)
    {
        XTestFakeMotionEvent (x, -1, screen.x, screen.y, CurrentTime);
        XFlush (x);
        pump (80);
        XTestFakeButtonEvent (x, 1, True, CurrentTime);
        XFlush (x);
        pump (60);
        XTestFakeButtonEvent (x, 1, False, CurrentTime);
        XFlush (x);
        pump (80);
    }

    void press (KeySym key, std::initializer_list<KeySym> held = {})
    {
        for (auto k : held)
            XTestFakeKeyEvent (x, XKeysymToKeycode (x, k), True, CurrentTime);
        XTestFakeKeyEvent (x, XKeysymToKeycode (x, key), True, CurrentTime);
        XTestFakeKeyEvent (x, XKeysymToKeycode (x, key), False, CurrentTime);
        for (auto k : held)
            XTestFakeKeyEvent (x, XKeysymToKeycode (x, k), False, CurrentTime);
        XFlush (x);
        pump (120);
    }
};

// Made on first use, after the test main has set up the X library for threads.
Person& person()
{
    static Person p;
    return p;
}

void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        person().nudge();
        skld::test::pumpMessages (4);
    }
    while (juce::Time::getMillisecondCounterHiRes() < end);
}

bool pumpUntil (const std::function<bool()>& done, int milliseconds = 5000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        pump (5);
    }
    return true;
}

// The showing item of an open popup menu with this text, or null.
juce::Component* menuItem (const juce::String& text)
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* menu = modal.getModalComponent (i); menu != nullptr && menu->isShowing())
            for (auto* item : menu->getChildren())
                if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                    return item;
    return nullptr;
}

juce::Viewport* textViewport (juce::TextEditor& text)
{
    for (auto* child : text.getChildren())
        if (auto* view = dynamic_cast<juce::Viewport*> (child))
            return view;
    return nullptr;
}

bool anyMenuShowing()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
}

juce::String focusedName()
{
    auto* c = juce::Component::getCurrentlyFocusedComponent();
    return c == nullptr ? juce::String ("nothing") : c->getName() + " (" + typeid (*c).name() + ")";
}

const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

// The update check's proxy, a local port that takes connections and holds them without a
// word while `holding`, so the card stays in its checking state; once let go, it drops
// them and every later one, and the check fails at once. Nothing goes out to the network.
struct HoldingProxy : juce::Thread
{
    juce::StreamingSocket listener;
    std::atomic<bool> holding { true };
    std::atomic<int> connections { 0 };

    HoldingProxy() : juce::Thread ("holding proxy")
    {
        listener.createListener (0, "127.0.0.1");
        const auto address = "http://127.0.0.1:" + juce::String (listener.getBoundPort());
        for (auto* name : { "https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY" })
            ::setenv (name, address.toRawUTF8(), 1);
        ::unsetenv ("no_proxy");
        ::unsetenv ("NO_PROXY");
        startThread();
    }

    ~HoldingProxy() override
    {
        signalThreadShouldExit();
        stopThread (2000);
    }

    void run() override
    {
        std::vector<std::unique_ptr<juce::StreamingSocket>> held;
        while (! threadShouldExit())
        {
            if (listener.waitUntilReady (true, 20) == 1)
                if (std::unique_ptr<juce::StreamingSocket> c { listener.waitForNextConnection() })
                {
                    ++connections;
                    if (holding)
                        held.push_back (std::move (c));
                }
            if (! holding)
                held.clear();
        }
    }
};

struct EditorWindow : ::testing::Test
{
    TempConfig config;
    HoldingProxy proxy;
    SKLDProcessor processor;
    std::unique_ptr<TeskEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;

    void SetUp() override
    {
        ASSERT_NE (person().x, nullptr) << "no X display";
        editor = std::make_unique<TeskEditor> (processor);
        window = std::make_unique<juce::DocumentWindow> ("Skelder", juce::Colours::black, juce::DocumentWindow::allButtons, false);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (40, 40);
        window->addToDesktop();
        window->setVisible (true);
        window->toFront (true);
        ASSERT_TRUE (pumpUntil ([&] { return window->getPeer() != nullptr; }));
        person().window = (Window) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle();
        ASSERT_TRUE (pumpUntil ([&] { return editor->isShowing() && window->getPeer()->isFocused(); }))
            << "the window never got the focus";
        pump (200);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pump (50);
        person().window = 0;
        window.reset();
        editor.reset();
        pump (50);
    }

    // Opens a menu from a key of the header and chooses one of its items with the pointer.
    void choose (juce::Component& key, const juce::String& itemText)
    {
        person().click (key.getScreenBounds().getCentre());
        juce::Component* item = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (item = menuItem (itemText)) != nullptr; })) << "no menu item " << itemText;
        pump (300); // a person reads the menu first; it takes no click in its first quarter second
        person().click (item->getScreenBounds().getCentre());
        ASSERT_TRUE (pumpUntil ([&] { return ! anyMenuShowing(); })) << "the menu stayed open";
    }
};
} // namespace

TEST_F (EditorWindow, NoticesOpenedFromTheSettingsMenuTakeTheKeys)
{
    auto& notices = editor->notices;
    for (int trial = 0; trial < 3; ++trial)
    {
        SCOPED_TRACE (trial);
        choose (editor->settingsKey, "Third-party notices" + ellipsis);
        ASSERT_TRUE (pumpUntil ([&] { return notices.isVisible(); }));
        pump (300);
        EXPECT_TRUE (notices.hasKeyboardFocus (true)) << "focus is on " << focusedName();

        ASSERT_NE (notices.textView, nullptr);
        person().press (XK_End, { XK_Control_L });
        auto* view = textViewport (*notices.textView);
        ASSERT_NE (view, nullptr);
        EXPECT_GT (view->getViewPositionY(), 0);
        EXPECT_EQ (view->getViewPositionY(), view->getViewedComponent()->getHeight() - view->getViewHeight())
            << "Ctrl+End scrolls to the end";

        // Escape closes them, with Shift held too.
        if (trial == 1)
            person().press (XK_Escape, { XK_Shift_L });
        else
            person().press (XK_Escape);
        EXPECT_TRUE (pumpUntil ([&] { return ! notices.isVisible(); }, 2000)) << "Escape closes the notices";
        pump (200);
    }
}

TEST_F (EditorWindow, UpdateCardOpenedFromTheMainMenuTakesTheKeys)
{
    using Checker = kelvara::update::UpdateChecker;
    auto& checker = editor->updateChecker;
    for (int trial = 0; trial < 3; ++trial)
    {
        SCOPED_TRACE (trial);
        proxy.holding = true;
        const int connectionsBefore = proxy.connections;
        choose (editor->menuKey, "Check for updates" + ellipsis);
        ASSERT_TRUE (pumpUntil ([&] { return checker.getOverlay() != nullptr && checker.getOverlay()->isVisible(); }));
        auto& card = *checker.getOverlay();
        pump (300);

        // While checking the card has no primary button: the card itself holds the focus.
        ASSERT_EQ (checker.state, Checker::checking);
        EXPECT_TRUE (pumpUntil ([&] { return proxy.connections > connectionsBefore; })) << "the check goes to the local proxy";
        EXPECT_TRUE (card.hasKeyboardFocus (false)) << "focus is on " << focusedName();

        // The check fails; the failed card's primary button takes the focus.
        proxy.holding = false;
        ASSERT_TRUE (pumpUntil ([&] { return checker.state == Checker::failed; }));
        pump (100);
        EXPECT_TRUE (card.primary.hasKeyboardFocus (false)) << "focus is on " << focusedName();

        person().press (XK_Escape);
        EXPECT_TRUE (pumpUntil ([&] { return ! card.isVisible(); }, 2000)) << "Escape closes the card";
        EXPECT_EQ (checker.state, Checker::hidden);
        pump (200);
    }
}

TEST_F (EditorWindow, FocusAndKeysUnderTheOpenNoticesGoToThem)
{
    auto& e = *editor;
    auto& peer = *window->getPeer();
    e.notices.open();
    EXPECT_TRUE (e.notices.hasKeyboardFocus (false));

    // The window hands the focus back to a control under the panel, as it does when it
    // gets the system's focus back after a menu: a key pressed at once still reaches the
    // notices, and the focus returns to them.
    e.pitchKnob->grabKeyboardFocus();
    ASSERT_TRUE (e.pitchKnob->hasKeyboardFocus (false));
    EXPECT_TRUE (peer.handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (e.notices.isVisible());

    e.notices.open();
    e.pitchKnob->grabKeyboardFocus();
    EXPECT_TRUE (pumpUntil ([&] { return e.notices.hasKeyboardFocus (false); }, 1000));

    // A key the notices leave alone goes on to the editor: Ctrl+Z still undoes.
    e.pitchKnob->grabKeyboardFocus();
    EXPECT_TRUE (peer.handleKeyPress (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (e.notices.isVisible());

    // Hidden, they leave the focus where it goes.
    e.notices.dismiss();
    e.pitchKnob->grabKeyboardFocus();
    pump (50);
    EXPECT_TRUE (e.pitchKnob->hasKeyboardFocus (false));
}

