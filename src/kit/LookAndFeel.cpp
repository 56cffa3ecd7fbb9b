/*
 * Styles JUCE's stock components from one shared palette and one pair of typefaces. The
 * constructor copies palette colours into JUCE's colour ids for whatever the base class still
 * draws, while the draw methods here read the palette directly. Popup-menu code multiplies most of
 * its sizes by the public `scale` at the moment of the call, so measuring and drawing agree only
 * while `scale` stays the same between them. Tooltips are measured and drawn through the same text
 * layout, and the two steps share their margins by repeating the numbers.
 */
#include "kit/LookAndFeel.h"

#include <cmath>

namespace tesk
{
namespace
{
// Rounds by the current floating-point mode, which by default sends ties to the even neighbour:
// 10.5 gives 10 and 11.5 gives 12.
int roundEven (float v) { return (int) std::nearbyint (v); }

// The origin moves by the full inset even when the size is clamped, so a width of 4 with dx 6
// gives x + 6 and width 0, never a negative width.
juce::Rectangle<float> reducedNonNegative (juce::Rectangle<float> r, float dx, float dy)
{
    return { r.getX() + dx, r.getY() + dy,
             std::max (r.getWidth() - 2 * dx, 0.0f), std::max (r.getHeight() - 2 * dy, 0.0f) };
}
} // namespace

LookAndFeel::LookAndFeel (Fonts f) : fonts (std::move (f))
{
    const auto& p = palette();
    // These are copies taken at construction. Methods below that read palette() ignore them, so
    // changing a colour may need both this table and the drawing code.
    const std::pair<int, juce::Colour> colours[] = {
        { juce::PopupMenu::backgroundColourId, p[9] },
        { juce::PopupMenu::textColourId, p[4] },
        { juce::PopupMenu::headerTextColourId, p[5] },
        { juce::PopupMenu::highlightedBackgroundColourId, p[4] },
        { juce::PopupMenu::highlightedTextColourId, p[6] },
        { juce::AlertWindow::backgroundColourId, p[9] },
        { juce::AlertWindow::textColourId, p[4] },
        { juce::AlertWindow::outlineColourId, p[10] },
        { juce::TextButton::buttonColourId, p[1] },
        { juce::TextButton::buttonOnColourId, p[4] },
        { juce::TextButton::textColourOffId, p[4] },
        { juce::TextButton::textColourOnId, p[6] },
        { juce::TextEditor::backgroundColourId, p[1] },
        { juce::TextEditor::textColourId, p[4] },
        { juce::TextEditor::outlineColourId, p[10] },
        { juce::TextEditor::focusedOutlineColourId, p[7] },
        { juce::TextEditor::highlightColourId, p[7].withAlpha (0.3f) },
        { juce::CaretComponent::caretColourId, p[7] },
        { juce::ScrollBar::thumbColourId, p[5].withAlpha (0.5f) },
        { juce::ResizableWindow::backgroundColourId, p[9] },
        { juce::Label::textColourId, p[4] },
        { juce::TooltipWindow::backgroundColourId, p[9] },
        { juce::TooltipWindow::textColourId, p[4] },
        { juce::TooltipWindow::outlineColourId, p[10] },
    };
    for (const auto& [id, colour] : colours)
        setColour (id, colour);
}

LookAndFeel::~LookAndFeel() = default;

// The text comparison is exact and case-sensitive: "Save as" or "Ok" does not count. Background
// and text drawing both ask here, which keeps black text on the light fill and light text on the
// dark one.
bool LookAndFeel::isPrimary (juce::Button& button)
{
    const auto text = button.getButtonText();
    return button.getToggleState() || button.getComponentID() == "primary" || text == "Save" || text == "OK";
}

juce::MouseCursor LookAndFeel::getMouseCursorFor (juce::Component& component)
{
    // The casts also match subclasses. This branch ignores any cursor set on such a component
    // itself; other components get JUCE's usual lookup.
    if (dynamic_cast<juce::Button*> (&component) != nullptr || dynamic_cast<juce::ComboBox*> (&component) != nullptr
        || dynamic_cast<juce::Slider*> (&component) != nullptr)
        return juce::MouseCursor::PointingHandCursor;
    return juce::LookAndFeel::getMouseCursorFor (component);
}

//==============================================================================
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool highlighted, bool down)
{
    const auto& p = palette();
    const bool primary = isPrimary (button);
    auto fill = primary ? p[4] : p[1];
    // Pressed wins over hovered, since a button under a held mouse is normally both. The colour
    // passed in by JUCE is ignored, so a per-button background colour has no effect here.
    if (down)
        fill = fill.darker (0.15f);
    else if (highlighted)
        fill = primary ? fill.darker (0.08f) : p[2];

    // The outline is centred on the edge of this rectangle and reaches half a unit outwards, so
    // the inset of one keeps it inside the component.
    const auto body = reducedNonNegative (button.getLocalBounds().toFloat(), 1.0f, 1.0f);
    g.setColour (fill);
    g.fillRoundedRectangle (body, 6.0f);
    g.setColour (primary ? p[4] : p[3]);
    g.drawRoundedRectangle (body, 6.0f, 1.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Text grows with the button up to a cap: a height of 20 gives 11, and 28 would give 15.4 but
    // stops at 15.
    return fonts.get (true, std::min (0.55f * (float) buttonHeight, 15.0f), 0.0f);
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (isPrimary (button) ? palette()[6] : palette()[4]);
    const auto area = reducedNonNegative (button.getLocalBounds().toFloat(), 6.0f, 2.0f).toNearestInt();
    // A minimum scale of 0 asks JUCE for its default squeeze limit; it does not allow unlimited
    // squeezing.
    g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 1, 0.0f);
}

//==============================================================================
void LookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    const auto& p = palette();
    const auto b = alert.getLocalBounds().toFloat();
    g.setColour (p[9]);
    // The fill is one unit short on the right and bottom, and the outline starts half a unit in,
    // so the one-unit stroke ends exactly on the component's edge.
    g.fillRoundedRectangle (b.getX(), b.getY(), b.getWidth() - 1, b.getHeight() - 1, 10.0f);
    g.setColour (p[10]);
    g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, b.getWidth() - 1, b.getHeight() - 1, 10.0f, 1.0f);
    g.setColour (p[7]);
    // The accent bar covers 6 to 4 units above the text, leaving a gap of 4. Its x is fixed and
    // does not follow the text area.
    g.fillRect (20.0f, (float) textArea.getY() - 6.0f, 28.0f, 2.0f);
    g.setColour (p[4]);
    textLayout.draw (g, textArea.toFloat());
}

// The result carries no title-bar or drop-shadow flag, so the box drawn above has to supply the
// whole frame.
int LookAndFeel::getAlertBoxWindowFlags() { return juce::ComponentPeer::windowAppearsOnTaskbar; }
juce::Font LookAndFeel::getAlertWindowTitleFont() { return fonts.get (true, 17.0f, 0.0f); }
juce::Font LookAndFeel::getAlertWindowMessageFont() { return fonts.get (false, 15.0f, 0.0f); }
juce::Font LookAndFeel::getAlertWindowFont() { return fonts.get (false, 14.0f, 0.0f); }

//==============================================================================
void LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    // The colour comes from the palette and not from the editor, so a background colour set on one
    // editor does not show here.
    g.setColour (palette()[1]);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
}

void LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Passing true also counts focus held by a child of the editor, so the accent outline stays
    // while a child has it.
    g.setColour (editor.hasKeyboardFocus (true) ? palette()[7] : palette()[10]);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 5.0f, 1.2f);
}

//==============================================================================
void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (palette()[9]);
    g.setColour (palette()[10]);
    g.drawRect (0, 0, width, height, 1);
}

// Works from left to right: tick column, text, then the submenu arrow, which takes its room from
// the right end before the text is placed. The icon and the custom text colour are ignored. Widths
// are clamped at zero so a very narrow row yields empty boxes instead of negative ones.
void LookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                     bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                     const juce::String& text, const juce::String& shortcutKeyText,
                                     const juce::Drawable*, const juce::Colour*)
{
    const auto& p = palette();
    const float s = scale;
    if (isSeparator)
    {
        g.setColour (p[11]);
        // Subtracting the line's own thickness before halving centres it: in a height of 9 it
        // covers 4 to 5. A separator has nothing else to draw, hence the early return.
        g.fillRect ((float) area.getX() + 10 * s, (float) area.getY() + (float) (area.getHeight() - 1) / 2.0f,
                    std::max ((float) area.getWidth() - 20 * s, 0.0f), 1.0f);
        return;
    }

    // One unit off the top and bottom leaves a gap of two between the highlights of neighbouring
    // rows.
    const auto row = reducedNonNegative (area.toFloat(), 3 * s, 1.0f);
    // A disabled item under the mouse gets no highlight and keeps its dimmed ink.
    const bool lit = isActive && isHighlighted;
    if (lit)
    {
        g.setColour (p[4]);
        g.fillRoundedRectangle (row, 4 * s);
    }
    const auto ink = lit ? p[6] : (isActive ? p[4] : p[5].withAlpha (0.55f));

    // The tick column is reserved whether or not the item is ticked, so all texts start at the
    // same x. The cap at the row width keeps `rest` from going below zero.
    const float tickWidth = std::min (22 * s, row.getWidth());
    if (isTicked)
    {
        const float d = 7 * s;
        const auto tickBox = row.withWidth (tickWidth);
        g.setColour (lit ? p[6] : p[7]);
        g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (tickBox.getCentre()));
    }

    const float textX = row.getX() + tickWidth;
    float rest = row.getWidth() - tickWidth;
    if (hasSubMenu)
    {
        const float a = std::min (rest, 24 * s);
        // The arrow is centred in its column minus 6 units at the right. At scale 1 with rest 100,
        // the column starts at 76 and the arrow's centre lies at 76 + 9 = 85 from textX.
        const float x = textX + rest - a + std::max (a - 6 * s, 0.0f) / 2.0f;
        const float y = row.getCentreY();
        juce::Path arrow;
        arrow.startNewSubPath (x - 2.5f * s, y - 4.5f * s);
        arrow.lineTo (x + 2.5f * s, y);
        arrow.lineTo (x - 2.5f * s, y + 4.5f * s);
        g.setColour (ink);
        g.strokePath (arrow, juce::PathStrokeType (1.6f * s, juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
        // Shortens the space for both text and shortcut so that neither is laid out under the
        // arrow.
        rest -= a;
    }

    g.setColour (ink);
    // A ticked item is bold. getIdealPopupMenuItemSize measures in bold too, so ticking an item
    // does not make it outgrow its width.
    g.setFont (fonts.get (isTicked, 15 * s, 0.0f));
    // Leaves 2 units on either side of the text, clamping after each step: at scale 1, rest 30
    // gives a box 26 wide.
    const juce::Rectangle<int> textArea (roundEven (textX + 2 * s), roundEven (row.getY()),
                                         roundEven (std::max (std::max (rest - 2 * s, 0.0f) - 2 * s, 0.0f)),
                                         roundEven (row.getHeight()));
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1, 0.9f);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setFont (fonts.get (false, 13 * s, 0.0f));
        g.setColour (ink.withMultipliedAlpha (0.7f));
        // The shortcut is right-aligned in the same remaining space as the item text, 6 units in
        // from either end.
        g.drawText (shortcutKeyText,
                    juce::Rectangle<float> (textX + 6 * s, row.getY(), std::max (rest - 12 * s, 0.0f), row.getHeight()),
                    juce::Justification::centredRight, true);
    }
}

void LookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                              const juce::String& sectionName)
{
    const float s = scale;
    g.setColour (palette()[5]);
    g.setFont (fonts.get (true, 11.5f * s, 0.12f));
    // At scale 1 a header 24 high gets a text box from 6 to 22. Upper case, font and tracking must
    // match the header branch of getIdealPopupMenuItemSize, or the measured width no longer fits.
    const juce::Rectangle<int> box (roundEven ((float) area.getX() + 21 * s), roundEven ((float) area.getY() + 6 * s),
                                    roundEven (std::max ((float) area.getWidth() - 21 * s, 0.0f)),
                                    roundEven (std::max ((float) area.getHeight() - 8 * s, 0.0f)));
    g.drawFittedText (sectionName.toUpperCase(), box, juce::Justification::centredLeft, 1, 0.0f);
}

juce::Font LookAndFeel::getPopupMenuFont() { return fonts.get (false, 15 * scale, 0.0f); }

void LookAndFeel::drawPopupMenuUpDownArrow (juce::Graphics& g, int width, int height, bool isScrollUpArrow)
{
    g.fillAll (palette()[9]);
    const float cx = (float) width / 2.0f, cy = (float) height / 2.0f;
    // The sign flips the triangle: -2.5 puts the base below the centre and the tip above it,
    // pointing up. This arrow does not follow `scale`.
    const float d = isScrollUpArrow ? -2.5f : 2.5f;
    juce::Path arrow;
    arrow.addTriangle (cx - 5, cy - d, cx + 5, cy - d, cx, cy + d);
    g.setColour (palette()[5]);
    g.fillPath (arrow);
}

// Only the sign of the standard height matters here: zero or more means an ordinary item, negative
// a section header. The given height itself is not used.
void LookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                             int& idealWidth, int& idealHeight)
{
    const float s = scale;
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = roundEven (9 * s);
    }
    else if (standardMenuItemHeight >= 0)
    {
        idealHeight = roundEven (28 * s);
        // At scale 1 the row insets (6), tick column (22), arrow column (24) and text margins (4)
        // use 56 of the 70, leaving 14 to spare. Raise this when widening any of those in
        // drawPopupMenuItem.
        idealWidth = roundEven (fonts.get (true, 15 * s, 0.0f).getStringWidthFloat (text) + 70 * s);
    }
    else
    {
        // JUCE asks this way for a section header and adds to the answer itself.
        idealHeight = roundEven (16 * s);
        const auto width = fonts.get (true, 11.5f * s, 0.12f).getStringWidthFloat (text.toUpperCase());
        // JUCE adds a quarter to the width and half to the height of a header, so 0.8 cancels out:
        // a text 70 wide gives 80, which becomes 100, and the height of 16 becomes 24.
        idealWidth = roundEven ((width + 30 * s) * 0.8f);
    }
}

int LookAndFeel::getPopupMenuBorderSize() { return roundEven (6 * scale); }

juce::Font LookAndFeel::getLabelFont (juce::Label& label)
{
    const auto font = label.getFont();
    // Only labels left on JUCE's default sans-serif name are switched to the look's typefaces; a
    // label with a chosen typeface keeps its font untouched. After a switch only boldness and
    // height survive, so italics or kerning are dropped.
    if (font.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
        return font;
    return fonts.get (font.isBold(), font.getHeight(), 0.0f);
}

//==============================================================================
juce::TextLayout LookAndFeel::tooltipLayout (const juce::String& text) const
{
    const int newline = text.indexOfChar ('\n');
    const auto title = newline < 0 ? text : text.substring (0, newline);
    // The body keeps its leading newline, which is what puts it on its own line once the parts are
    // joined: "Gain\nDrag" splits into "Gain" and "\nDrag".
    const auto body = newline < 0 ? juce::String() : text.substring (newline);

    juce::AttributedString styled;
    styled.append (title, fonts.get (true, 14.0f, 0.0f), palette()[4]);
    if (body.isNotEmpty())
        styled.append (body, fonts.get (false, 13.5f, 0.0f), palette()[5]);
    styled.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    layout.createLayout (styled, 320.0f);
    return layout;
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                    juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipLayout (tipText);
    // Rounding up keeps a fractional text size from being cut off.
    const int w = (int) std::ceil (layout.getWidth());
    const int h = (int) std::ceil (layout.getHeight());

    const int centreX = parentArea.getX() + parentArea.getWidth() / 2;
    const int centreY = parentArea.getY() + parentArea.getHeight() / 2;
    // The box goes to the side of the pointer with more room. On the left its padded width is w +
    // 24, so starting at w + 36 before the pointer leaves a gap of 12; the vertical gap is 6
    // either way.
    int x = centreX < screenPos.x ? screenPos.x - (w + 36) : screenPos.x + 24;
    int y = centreY < screenPos.y ? screenPos.y - (h + 22) : screenPos.y + 6;

    // The 24 and 16 are the 12 and 8 unit margins that drawTooltip leaves around the text; change
    // them together.
    const int boxW = std::min (w + 24, parentArea.getWidth());
    const int boxH = std::min (h + 16, parentArea.getHeight());
    // Pushes the box back inside the parent. When it fills the parent's whole width the inner
    // maximum is 0 and the box starts at the parent's left edge.
    x = std::max (parentArea.getX(), std::min (x, parentArea.getX() + std::max (parentArea.getWidth() - boxW, 0)));
    y = std::max (parentArea.getY(), std::min (y, parentArea.getY() + std::max (parentArea.getHeight() - boxH, 0)));
    return { x, y, boxW, boxH };
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto& p = palette();
    const float fw = (float) width, fh = (float) height;
    g.setColour (p[9]);
    g.fillRoundedRectangle (0.0f, 0.0f, fw, fh, 6.0f);
    g.setColour (p[10]);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (fw - 1, 0.0f), std::max (fh - 1, 0.0f), 6.0f, 1.0f);
    // Lays the text out afresh with the same call that getTooltipBounds measured, so line breaks
    // match the box.
    tooltipLayout (text).draw (g, { 12.0f, 8.0f, std::max (fw - 24, 0.0f), std::max (fh - 16, 0.0f) });
}
} // namespace tesk
