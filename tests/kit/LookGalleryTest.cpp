/*
 * Builds contact sheets of widgets and look-and-feel drawing, then writes each sheet to disk as
 * two PNG files. A test fills a Sheet with cells, each holding a caption, a size and a paint
 * callback, and passes it to writeBoth, which renders it at both scales and checks the resulting
 * files. Callbacks run only during that rendering, so the widgets and the look they refer to must
 * stay alive and keep their state until writeBoth returns. The automatic checks cover only that
 * files exist and have a plausible size.
 */
#include "LookTestSupport.h"
#include "kit/EngageKey.h"
#include "kit/HeaderKeys.h"
#include "kit/LedMeter.h"
#include "kit/LookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

// Writes every look widget in every state, at 1x and 2x, as PNG sheets into the build
// folder (look-gallery/) for a reviewer to look at.
using namespace looktest;

namespace
{
// Entries are picked by index, so reordering the palette recolours the sheets; LookPaletteTest
// pins the order.
const auto& P = tesk::palette();

// Runs for every file written. An already existing folder is fine, and a failed creation shows up
// later as a missing file in writeBoth.
juce::File galleryFolder()
{
    auto folder = juce::File (SKELDER_BINARY_DIR).getChildFile ("look-gallery");
    folder.createDirectory();
    return folder;
}

// A sheet of captioned cells, each painted by a callback in logical units.
struct Sheet
{
    struct Cell
    {
        juce::String caption;
        juce::Rectangle<int> size;
        std::function<void (juce::Graphics&)> paint;
    };

    // Without a fill argument the sheet uses entry 9, which LookPaletteTest pins as 0xff121214.
    // The default is looked up at each construction.
    Sheet (juce::String sheetName, int sheetColumns, juce::Colour fill = P[9])
        : name (std::move (sheetName)), columns (sheetColumns), background (fill) {}

    juce::String name;
    int columns;
    juce::Colour background;
    std::vector<Cell> cells;

    // Cells are laid out in the order they are added, left to right and then down. The size
    // becomes a rectangle at the origin, which write uses directly as the clip area.
    void add (const juce::String& caption, int w, int h, std::function<void (juce::Graphics&)> paint)
    {
        cells.push_back ({ caption, { w, h }, std::move (paint) });
    }

    // Reads the component's size now but paints it later through a reference. Set its bounds
    // before this call, and keep the component alive until the sheet is written.
    void add (const juce::String& caption, juce::Component& c)
    {
        add (caption, c.getWidth(), c.getHeight(), [&c] (juce::Graphics& g) { c.paintEntireComponent (g, true); });
    }

    juce::File write (float scale) const
    {
        const int pad = 16, captionH = 16;
        int cellW = 0, cellH = 0;
        // All cells share one grid size, the largest width and height found, so a single big
        // widget widens every column. The 240-unit preset fields make the six-column key sheet 16
        // + 6 * (240 + 16) = 1552 units wide.
        for (const auto& c : cells)
        {
            cellW = std::max (cellW, c.size.getWidth());
            cellH = std::max (cellH, c.size.getHeight());
        }
        // Leaves room for captions over narrow widgets: the 54-unit icons still get 90-unit
        // columns.
        cellW = std::max (cellW, 90);
        // Rounds up so that a partly filled last row is counted: 9 icons in 5 columns give (9 + 4)
        // / 5 = 2 rows. The column count must not be zero.
        const int rows = ((int) cells.size() + columns - 1) / columns;
        const int w = pad + columns * (cellW + pad), h = pad + rows * (cellH + captionH + pad);

        // Rounding up keeps the last partial pixel row and column inside the image when a scale
        // gives a fractional size.
        juce::Image image (juce::Image::RGB, (int) std::ceil ((float) w * scale), (int) std::ceil ((float) h * scale), true);
        {
            // The enclosing braces destroy this Graphics before the image is encoded, so no
            // drawing is still pending at that point.
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.fillAll (background);
            for (size_t i = 0; i < cells.size(); ++i)
            {
                // The remainder picks the column and the quotient the row: with 6 columns, cell 7
                // lands in column 1 of row 1, counting from zero.
                const int x = pad + (int) (i % (size_t) columns) * (cellW + pad);
                const int y = pad + (int) (i / (size_t) columns) * (cellH + captionH + pad);
                g.setColour (P[5]);
                g.setFont (dmSans().get (false, 10.0f, 0.05f));
                g.drawText (cells[i].caption, x, y, cellW, captionH - 3, juce::Justification::bottomLeft, true);
                // Undoes the origin and clip changes at the end of each pass. Without it the
                // offsets would add up from cell to cell and the clip would shrink to nothing.
                juce::Graphics::ScopedSaveState save (g);
                g.setOrigin (x, y + captionH);
                // Cuts off anything painted beyond the cell's own size, so it can't spill into a
                // neighbour or its caption.
                g.reduceClipRegion (cells[i].size);
                cells[i].paint (g);
            }
        }
        // Only the whole part of the scale goes into the name, so scales need different whole
        // parts to get separate files.
        const auto file = galleryFolder().getChildFile (name + "@" + juce::String ((int) scale) + "x.png");
        // juce::FileOutputStream appends to an existing file, so a sheet left by an earlier run
        // would otherwise stay in front of the new data.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        // The stream is closed as this function returns, so the caller measures the finished file.
        return file;
    }
};

void writeBoth (const Sheet& sheet)
{
    for (float scale : { 1.0f, 2.0f })
    {
        const auto file = sheet.write (scale);
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
        // A floor of 500 bytes catches an empty or barely started file; it says nothing about the
        // picture.
        EXPECT_GT (file.getSize(), 500) << file.getFullPathName();
    }
}

// An empty DISPLAY counts as no display, the same as an unset one.
bool hasDisplay()
{
    const auto* d = std::getenv ("DISPLAY");
    return d != nullptr && *d != 0;
}
} // namespace

TEST (LookGallery, HeaderKeysAndPresetField)
{
    const auto& fonts = dmSans();
    Sheet sheet { "header-keys", 6, P[0] };

    const std::pair<const char*, tesk::Icon> icons[] = {
        { "Menu", tesk::Icon::menu }, { "Save", tesk::Icon::save }, { "Previous preset", tesk::Icon::previous },
        { "Next preset", tesk::Icon::next }, { "Undo", tesk::Icon::undo }, { "Redo", tesk::Icon::redo },
        { "Settings", tesk::Icon::settings }, { "Help", tesk::Icon::help },
    };
    // Owns the keys until the sheet is written. Moving a unique_ptr into the vector leaves the key
    // at the same address, so the reference held by its cell stays valid.
    std::vector<std::unique_ptr<tesk::DarkKey>> keys;
    auto addKey = [&] (const juce::String& name, tesk::Icon icon, const juce::String& caption, int width)
    {
        struct State { const char* what; bool lit, enabled; juce::Button::ButtonState state; };
        // Six states match the sheet's six columns, so each key fills exactly one row.
        const State states[] = {
            { "", false, true, juce::Button::buttonNormal }, { " hover", false, true, juce::Button::buttonOver },
            { " down", false, true, juce::Button::buttonDown }, { " lit", true, true, juce::Button::buttonNormal },
            { " lit down", true, true, juce::Button::buttonDown }, { " disabled", false, false, juce::Button::buttonNormal },
        };
        for (const auto& s : states)
        {
            auto key = std::make_unique<tesk::DarkKey> (fonts, name, icon, caption);
            key->setBounds (0, 0, width, 28);
            key->setVisible (true);
            key->lit = s.lit;
            key->setEnabled (s.enabled);
            // Must come after setVisible and setEnabled: a change to either makes juce::Button
            // work out its state afresh from the mouse, which would wipe the forced hover or down
            // look.
            key->setState (s.state);
            sheet.add (name + s.what, *key);
            keys.push_back (std::move (key));
        }
    };
    for (const auto& [name, icon] : icons)
        addKey (name, icon, {}, 30);
    for (const char* caption : { "A", "B", "A>B" })
        addKey (caption, tesk::Icon::none, caption, juce::String (caption) == "A>B" ? 40 : 30);
    // Lit and disabled at once: the disabled look wins.
    {
        auto key = std::make_unique<tesk::DarkKey> (fonts, "B", tesk::Icon::none, "B");
        key->setBounds (0, 0, 30, 28);
        key->lit = true;
        key->setEnabled (false);
        sheet.add ("B lit disabled", *key);
        keys.push_back (std::move (key));
    }

    std::vector<std::unique_ptr<tesk::PresetField>> fields;
    struct FieldCase { const char* what; const char* name; const char* tag; int width; juce::Button::ButtonState state; };
    // Besides the ordinary states, these stress the layout with a long name, an empty tag and a
    // field only 40 units wide.
    const FieldCase fieldCases[] = {
        { "field factory", "Dub / Wail", "Factory", 240, juce::Button::buttonNormal },
        { "field user hover", "Night bus", "User", 240, juce::Button::buttonOver },
        { "field down", "Dub / Wail", "Factory", 240, juce::Button::buttonDown },
        { "field long name", "Sound system / A very long preset name indeed", "User", 240, juce::Button::buttonNormal },
        { "field no tag", "Init", "", 240, juce::Button::buttonNormal },
        { "field too narrow", "Dub", "", 40, juce::Button::buttonNormal },
    };
    for (const auto& c : fieldCases)
    {
        auto field = std::make_unique<tesk::PresetField> (fonts);
        field->setBounds (0, 0, c.width, 28);
        field->setVisible (true);
        field->presetName = c.name;
        field->tag = c.tag;
        field->setState (c.state);
        sheet.add (c.what, *field);
        fields.push_back (std::move (field));
    }
    writeBoth (sheet);

    // The icons alone, large, on their grid.
    Sheet iconSheet { "icons", 5, P[1] };
    // Casts 1 to 9 straight to tesk::Icon, so it depends on the enum's numbering and must follow
    // any change to it. The index is captured by value because painting happens after the loop.
    for (int i = 1; i <= 9; ++i)
        iconSheet.add ("icon " + juce::String (i), 54, 54, [i] (juce::Graphics& g)
        {
            g.setColour (P[3]);
            g.drawRect (0, 0, 54, 54);
            tesk::drawIcon (g, (tesk::Icon) i, { 0, 0, 54, 54 }, P[4]);
        });
    writeBoth (iconSheet);
}

TEST (LookGallery, MetersAndEngage)
{
    const auto& fonts = dmSans();
    Sheet sheet { "meters-engage", 4, P[0] };
    std::vector<std::unique_ptr<tesk::LedMeter>> meters;
    struct MeterCase { const char* what; const char* label; float left, right; };
    // Levels are linear gains, and the captions give decibels: 20 * log10(0.1) = -20, 0.5 is about
    // -6 and 0.25 about -12. The 2.0 case is about 6 dB above full scale.
    const MeterCase meterCases[] = {
        { "silent", "IN", 0.0f, 0.0f }, { "-20 dB", "IN", 0.1f, 0.1f }, { "full left", "OUT", 1.0f, 0.0f },
        { "over (2.0)", "OUT", 2.0f, 1.5f }, { "-6 / -12 dB", "OUT", 0.5f, 0.25f },
    };
    for (const auto& c : meterCases)
    {
        auto meter = std::make_unique<tesk::LedMeter> (fonts, c.label);
        meter->setBounds (0, 0, 130, 60);
        meter->push (c.left, c.right, 0.0);
        sheet.add (c.what, *meter);
        meters.push_back (std::move (meter));
    }
    {
        auto meter = std::make_unique<tesk::LedMeter> (fonts, "IN");
        meter->setBounds (0, 0, 130, 60);
        // Two pushes on one meter, a level and then silence with 0.5 as the last argument, so this
        // cell shows a meter with a past level, unlike the single-push cells above.
        meter->push (0.1f, 0.1f, 0.0);
        meter->push (0.0f, 0.0f, 0.5);
        sheet.add ("falling", *meter);
        meters.push_back (std::move (meter));
    }

    std::vector<std::unique_ptr<tesk::EngageKey>> keys;
    struct KeyCase { const char* what; bool engaged; juce::Button::ButtonState state; };
    const KeyCase keyCases[] = {
        { "engaged", true, juce::Button::buttonNormal }, { "engaged down", true, juce::Button::buttonDown },
        { "off", false, juce::Button::buttonNormal }, { "off hover", false, juce::Button::buttonOver },
    };
    for (const auto& c : keyCases)
    {
        auto key = std::make_unique<tesk::EngageKey> (fonts);
        key->setBounds (0, 0, 130, 48);
        key->setVisible (true);
        key->engaged = c.engaged;
        key->setState (c.state);
        sheet.add (c.what, *key);
        keys.push_back (std::move (key));
    }
    writeBoth (sheet);
}

TEST (LookGallery, LookAndFeelParts)
{
    tesk::LookAndFeel look (dmSans());
    for (float menuScale : { 1.0f, 1.5f })
    {
        // The callback reads this shared look while painting, so each menu sheet is written inside
        // the loop, before the next scale replaces this one.
        look.scale = menuScale;
        Sheet sheet { "menus-scale" + juce::String (menuScale, 1), 1, P[0] };
        const float s = menuScale;
        const int w = (int) std::lround (260 * s);
        sheet.add ("popup menu", w, (int) std::lround (330 * s), [&look, s, w] (juce::Graphics& g)
        {
            // Each height is rounded separately to whole units: at 1.5 an item is 42, a header 36,
            // and a separator 13.5 rounded to 14.
            const int itemH = (int) std::lround (28 * s), sepH = (int) std::lround (9 * s), headH = (int) std::lround (24 * s);
            const int border = look.getPopupMenuBorderSize();
            // Must match the cell height given to add. At scale 1 the rows take 24 + 8 * 28 + 9 =
            // 257 units plus the border, and the arrow needs 20 more, so extra rows soon need a
            // larger number here and there.
            const int height = (int) std::lround (330 * s);
            look.drawPopupMenuBackground (g, w, height);
            int y = border;
            // Each call moves y down by one item, so the order of calls is the order on the sheet.
            // y starts afresh on every paint, which matters because each sheet is painted twice.
            auto item = [&] (const char* text, bool active, bool highlighted, bool ticked, bool sub, const char* shortcut = "")
            {
                look.drawPopupMenuItem (g, { 0, y, w, itemH }, false, active, highlighted, ticked, sub, text, shortcut,
                                        nullptr, nullptr);
                y += itemH;
            };
            look.drawPopupMenuSectionHeader (g, { 0, y, w, headH }, "Factory");
            y += headH;
            item ("Dub / Wail", true, false, true, false);
            item ("Dub / Alarm", true, true, false, false);
            item ("Dub / Whoop (ticked, lit)", true, true, true, false);
            item ("Disabled item", false, false, false, false);
            item ("Disabled, highlighted", false, true, false, false);
            // The first flag after the area marks a separator, which is why the item helper passes
            // false there.
            look.drawPopupMenuItem (g, { 0, y, w, sepH }, true, true, false, false, false, {}, {}, nullptr, nullptr);
            y += sepH;
            item ("MIDI learn", true, false, false, true);
            item ("Undo", true, false, false, false, "Ctrl+Z");
            item ("Redo (highlighted)", true, true, false, false, "Ctrl+Shift+Z");
            juce::Graphics::ScopedSaveState save (g);
            // The arrow call takes a size but no position, so the origin is moved below the last
            // row first.
            g.setOrigin (0, y + 4);
            g.reduceClipRegion (0, 0, w, (int) std::lround (16 * s));
            look.drawPopupMenuUpDownArrow (g, w, (int) std::lround (16 * s), false);
        });
        writeBoth (sheet);
    }
    // The cells below share this look and would otherwise be drawn at 1.5.
    look.scale = 1.0f;

    Sheet sheet { "buttons-tooltips", 4 };
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    struct ButtonCase { const char* what; const char* text; bool highlighted, down; const char* id; };
    const ButtonCase buttonCases[] = {
        { "OK", "OK", false, false, "" }, { "OK hover", "OK", true, false, "" }, { "OK down", "OK", true, true, "" },
        { "primary id", "Download", false, false, "primary" }, { "Cancel", "Cancel", false, false, "" },
        { "Cancel hover", "Cancel", true, false, "" }, { "Cancel down", "Cancel", true, true, "" },
        { "Save", "Save", false, false, "" },
    };
    for (const auto& c : buttonCases)
    {
        auto button = std::make_unique<juce::TextButton> (c.text);
        button->setComponentID (c.id);
        button->setBounds (0, 0, 110, 32);
        auto* b = button.get();
        const bool highlighted = c.highlighted, down = c.down;
        // Hover and down go straight to the draw calls, so the button itself stays in its normal
        // state and supplies just its text, ID and size. The raw pointer stays good after the
        // unique_ptr moves into the vector.
        sheet.add (c.what, 110, 32, [&look, b, highlighted, down] (juce::Graphics& g)
        {
            look.drawButtonBackground (g, *b, {}, highlighted, down);
            look.drawButtonText (g, *b, highlighted, down);
        });
        buttons.push_back (std::move (button));
    }
    juce::TextEditor editor;
    editor.setBounds (0, 0, 160, 30);
    sheet.add ("text editor", 160, 30, [&look, &editor] (juce::Graphics& g)
    {
        look.fillTextEditorBackground (g, 160, 30, editor);
        look.drawTextEditorOutline (g, 160, 30, editor);
    });
    for (const auto* tip : { "ECHO", "ECHO\nHow much of the siren comes back from the tape loop; near the top it runs away." })
    {
        // Only the width and height of the box are used; the mouse position and the 960 by 600
        // area are there because the look needs them to work out the bounds.
        const auto box = look.getTooltipBounds (tip, { 0, 0 }, { 0, 0, 960, 600 });
        const juce::String text (tip);
        sheet.add ("tooltip", box.getWidth(), box.getHeight(), [&look, text, box] (juce::Graphics& g)
        {
            look.drawTooltip (g, text, box.getWidth(), box.getHeight());
        });
    }
    writeBoth (sheet);
}

TEST (LookGallery, AlertBoxUnderDisplay)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    tesk::LookAndFeel look (dmSans());
    juce::AlertWindow alert ("Preset saved", "The preset \"Night bus\" was written to your presets folder.",
                             juce::MessageBoxIconType::NoIcon);
    alert.setLookAndFeel (&look);
    alert.addButton ("OK", 1);
    alert.addButton ("Cancel", 0);
    // Adding buttons makes the alert lay itself out again, so the fixed size is set after them and
    // before the sheet reads it.
    alert.setSize (380, 170);
    Sheet sheet { "alert", 1, P[0] };
    sheet.add ("alert box", alert);
    writeBoth (sheet);
    // Detaches the look while both objects are still alive, so the window holds no link to it
    // during teardown.
    alert.setLookAndFeel (nullptr);
}
