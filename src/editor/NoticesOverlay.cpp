/*
 * Shows the embedded notices text in a dimmed panel over the editor and scrolls it from the
 * keyboard. open() creates the text view and the button on demand, lays them out, shows the
 * overlay and takes the focus. dismiss() hides it at once and frees both children from a later
 * message, so code that touches them first tests for null. paint(), resized() and mouseDown() take
 * the panel's rectangle from panelBounds(), which keeps the drawing, the layout and the click test
 * in step.
 */
#include "editor/NoticesOverlay.h"

#include "KelvaraNoticesData.h"

namespace kelvaranotices
{
juce::String text()
{
    // The search goes by original file name because getNamedResource() expects the generated
    // identifier, found at the same index of the other list.
    for (int i = 0; i < KelvaraNoticesData::namedResourceListSize; ++i)
    {
        if (juce::String ("THIRD-PARTY-NOTICES.txt") != KelvaraNoticesData::originalFilenames[i])
            continue;
        int size = 0;
        const auto* data = KelvaraNoticesData::getNamedResource (KelvaraNoticesData::namedResourceList[i], size);
        return data != nullptr && size > 0 ? juce::String::fromUTF8 (data, size) : juce::String();
    }
    return {};
}

Overlay::Overlay()
{
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
}

Overlay::~Overlay() = default;

juce::Rectangle<int> Overlay::panelBounds() const
{
    const int W = getWidth(), H = getHeight();
    // The size is limited first and the margin taken off after: 960 x 600 gives a 720 x 560 panel
    // at (120, 20). Below 240 x 200 the panel stops shrinking at 200 x 160, so its corner can
    // become negative.
    const int PW = juce::jlimit (240, 760, W) - 40;
    const int PH = juce::jlimit (200, 600, H) - 40;
    return { (W - PW) / 2, (H - PH) / 2, PW, PH };
}

void Overlay::open()
{
    // Opening again before the release posted by dismiss() has run finds the children alive and
    // reuses them.
    if (textView == nullptr)
    {
        textView = std::make_unique<juce::TextEditor>();
        textView->setMultiLine (true, false); // long lines scroll sideways
        textView->setReadOnly (true);
        textView->setCaretVisible (false);
        textView->setScrollbarsShown (true);
        textView->setColour (juce::TextEditor::backgroundColourId, textBackground);
        textView->setColour (juce::TextEditor::textColourId, inkColour);
        textView->setColour (juce::TextEditor::outlineColourId, inkColour.withAlpha (0.2f));
        textView->setColour (juce::TextEditor::focusedOutlineColourId, inkColour.withAlpha (0.2f));
        textView->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
        textView->setText (text(), false);
        textView->moveCaretToTop (false);
        addAndMakeVisible (*textView);

        closeButton = std::make_unique<juce::TextButton> ("Close");
        closeButton->setColour (juce::TextButton::buttonColourId, buttonColour);
        closeButton->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        closeButton->onClick = [this] { dismiss(); };
        closeButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*closeButton);
    }
    // An earlier resized() returned without children to place, so new ones get their bounds here.
    resized();
    setVisible (true);
    toFront (true);
    // Comes after setVisible(), since a hidden component cannot take the keyboard focus.
    grabKeyboardFocus();
}

void Overlay::dismiss()
{
    setVisible (false);
    // Released later: dismiss may run inside the close button's own click.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<juce::Component> (this)]
    {
        auto* overlay = dynamic_cast<Overlay*> (weak.get());
        // Null means the overlay was deleted before this message ran. Visible means it was opened
        // again, and its children must stay.
        if (overlay == nullptr || overlay->isVisible())
            return;
        overlay->textView.reset();
        overlay->closeButton.reset();
    });
}

void Overlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.55f));
    const auto panel = panelBounds();
    g.setColour (panelColour);
    g.fillRoundedRectangle (panel.toFloat(), 8.0f);
    g.setColour (inkColour);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText ("Third-party notices",
                juce::Rectangle<int> (panel.getX() + 16, panel.getY(), juce::jmax (panel.getWidth() - 32, 0), juce::jmin (panel.getHeight(), 40)),
                juce::Justification::centredLeft, true);
}

void Overlay::resized()
{
    if (textView == nullptr || closeButton == nullptr)
        return;
    const auto p = panelBounds();
    // For the panel at (120, 20) the text ends at y 524 and the button starts at y 534, leaving a
    // gap of 10.
    textView->setBounds (p.getX() + 16, p.getY() + 44, p.getWidth() - 32, p.getHeight() - 100);
    closeButton->setBounds (p.getRight() - 112, p.getBottom() - 46, 96, 28);
}

void Overlay::mouseDown (const juce::MouseEvent& e)
{
    if (! panelBounds().contains (e.getPosition()))
        dismiss();
}

bool Overlay::keyPressed (const juce::KeyPress& key)
{
    // Escape with any modifier held: Shift+Escape closes too.
    if (! key.isKeyCode (juce::KeyPress::escapeKey))
        return scrollText (key);
    dismiss();
    return true;
}

bool Overlay::scrollText (const juce::KeyPress& key)
{
    // False passes the key on to the parent component.
    if (textView == nullptr)
        return false;
    juce::Viewport* view = nullptr;
    // The text editor keeps its viewport as an internal child with no accessor, so it is found by
    // type.
    for (auto* child : textView->getChildren())
        if ((view = dynamic_cast<juce::Viewport*> (child)) != nullptr)
            break;
    if (view == nullptr)
        return false;

    // With or without Ctrl: Home and End go to the top and the end of the notices.
    auto& bar = view->getVerticalScrollBar();
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::endKey)           bar.scrollToBottom();
    else if (code == juce::KeyPress::homeKey)     bar.scrollToTop();
    else if (code == juce::KeyPress::pageDownKey) bar.moveScrollbarInPages (1);
    else if (code == juce::KeyPress::pageUpKey)   bar.moveScrollbarInPages (-1);
    else if (code == juce::KeyPress::downKey)     bar.moveScrollbarInSteps (1);
    else if (code == juce::KeyPress::upKey)       bar.moveScrollbarInSteps (-1);
    else                                          return false;
    return true;
}

void addMenuItem (juce::PopupMenu& menu, Overlay& overlay)
{
    menu.addItem (juce::String (juce::CharPointer_UTF8 ("Third-party notices\xe2\x80\xa6")),
                  [weak = juce::WeakReference<juce::Component> (&overlay)]
                  {
                      if (auto* o = dynamic_cast<Overlay*> (weak.get()))
                          o->open();
                  });
}
} // namespace kelvaranotices
