/*
 * Builds panels of controls in fixed positions and writes snapshots of them as PNG files; the
 * assertions cover the directory, the output and, for the finish sheets, the image width, not how
 * the controls look. The first panel is rebuilt for each finish and uses subclasses that paint a
 * state given at construction, so hover and press appear without a pointer. The second uses the
 * product's own control classes with their normal painting. Both panels own their children, and
 * each is snapshotted at two scales.
 */
#include "KitTestSupport.h"

#include "kit/Key.h"
#include "kit/Knob.h"
#include "kit/ProductControls.h"

// Paints every kit control in every state and finish into PNG sheets in the build folder
// (kit-sheets/), at 1x and 2x, for review by eye.
using namespace teskkit;
using kittest::accent;

namespace
{
    const char* finishName (int f)
    {
        // The order must match the values of Finish, because the same integer is cast to the enum
        // and used as this index. There is no range check, so f has to be 0 to 5.
        static const char* names[] = { "graphite", "matte", "smoke", "glass", "pearl", "pearlGlass" };
        return names[f];
    }

    struct KnobWith : Knob
    {
        KnobWith (Finish f, KnobSize s, juce::Point<float> c, float d, double value, State forced)
            : Knob (kittest::fonts(), f, s, s == mini ? "Mix" : s == small ? "Time" : "Echo", kittest::accent), shown (forced)
        {
            setRange (0.0, 1.0);
            setValue (value, juce::dontSendNotification);
            diameter = d;
            const auto b = boundsFor (s, c, d);
            // The point c is in the parent's coordinates, but painting is local, so the position
            // of the bounds is subtracted. Skipping this would draw the knob displaced by its own
            // position.
            centre = c - b.getPosition().toFloat();
            setBounds (b);
            valueFormatter = [] (double v) { return juce::String (juce::roundToInt (v * 100)) + " %"; };
            // The comparison is strict, so of the values used below 0.62, 0.8 and 1.0 read
            // "runaway" and 0, 0.35 and 0.5 read "dub".
            meaningFormatter = [] (double v) { return v > 0.6 ? "runaway" : "dub"; };
            texts.low = "dry";
            texts.high = "wet";
            setEnabled (! forced.disabled);
        }

        // The sheet shows states that need a live pointer; the painter is stateless, so
        // the state is handed to it directly.
        void paint (juce::Graphics& g) override
        {
            painter.draw (g, centre, diameter, (float) valueToProportionOfLength (getValue()), shown);
            // Works on a copy, so the stored texts keep just their low and high labels while value
            // and meaning are formatted on each paint.
            auto t = texts;
            t.value = valueFormatter (getValue());
            t.meaning = meaningFormatter (getValue());
            // The layout gets the same centre, diameter and state as the painter, which keeps the
            // texts in step with the dial. They are drawn second and so lie on top of it.
            for (const auto& item : knobLayout (fonts, painter.finish, size, centre, diameter, t, shown, painter.accent,
                                                painter.insideInk()).texts)
                item.draw (g);
        }

        State shown;
    };

    struct KeyWith : Key
    {
        KeyWith (Finish f, const juce::String& text, bool on, Icon icon, bool lamp, State forced)
            : Key (kittest::fonts(), f, text, kittest::accent, icon, lamp), shown (forced)
        {
            setToggleState (on, juce::dontSendNotification);
            setEnabled (! forced.disabled);
        }
        // Both flags passed by the button are ignored, since they reflect the real pointer; the
        // stored state is drawn instead. The toggle state is still read live.
        void paintButton (juce::Graphics& g, bool, bool) override
        {
            Draw::button (g, fonts, finish, bodyArea (getLocalBounds()), getButtonText(), getToggleState(), shown, accent,
                          icon, lamp);
        }
        State shown;
    };

    // The five flags are positional, in the order over, down, disabled, focused, armed.
    State make (bool over, bool down, bool disabled, bool focused, bool armed)
    {
        State s;
        s.over = over;
        s.down = down;
        s.disabled = disabled;
        s.focused = focused;
        s.armed = armed;
        return s;
    }

    struct Sheet : juce::Component
    {
        explicit Sheet (Finish f)
        {
            setSize (1240, 720);
            // One state for each of the six columns: resting, hovered, pressed, focused, armed and
            // disabled. Pressed also sets hover, as with a real pointer.
            const State states[] = { make (false, false, false, false, false), make (true, false, false, false, false),
                                     make (true, true, false, false, false), make (false, false, false, true, false),
                                     make (false, false, false, false, true), make (false, false, true, false, false) };
            const double values[] = { 0.0, 0.35, 0.62, 0.8, 1.0, 0.5 };
            for (int i = 0; i < 6; ++i)
            {
                // Columns are 200 apart, so the large knobs are centred at 110 to 1110. With a
                // radius of 75 the last dial ends at 1185, inside the 1240 wide sheet.
                add (std::make_unique<KnobWith> (f, large, juce::Point<float> (110.0f + 200.0f * (float) i, 130), 150.0f,
                                                 values[i], states[i]));
                add (std::make_unique<KnobWith> (f, small, juce::Point<float> (110.0f + 200.0f * (float) i, 300), 56.0f,
                                                 values[i], states[i]));
                add (std::make_unique<KnobWith> (f, mini, juce::Point<float> (80.0f + 200.0f * (float) i, 380), 22.0f,
                                                 values[i], states[i]));
            }

            const Icon icons[] = { none, none, play, power, none, none };
            // Captions, icons and states share the index s, so each state keeps one caption and
            // icon. The fourth has an icon and no text, and the fifth has a line break.
            const juce::String captions[] = { "Sync", "Latch", "Fire", "", "Echo\nTime", "Very long caption" };
            int col = 0;
            for (int on = 0; on < 2; ++on)
                for (int s = 0; s < 6; ++s)
                {
                    auto key = std::make_unique<KeyWith> (f, captions[s], on == 1, icons[s], s < 2, states[s]);
                    // The counter col runs on across both passes of the outer loop, giving twelve
                    // keys in one row: six off, then six on. The last starts at 1120 and ends at
                    // 1212.
                    key->setBounds (20 + 100 * col++, 430 + 0, 92, 34);
                    add (std::move (key));
                }
            auto stacked = std::make_unique<KeyWith> (f, "Play", true, play, false, State {});
            stacked->setBounds (20, 480, 70, 56);
            add (std::move (stacked));
            auto iconOnly = std::make_unique<KeyWith> (f, "", false, snowflake, false, State {});
            iconOnly->setBounds (100, 480, 56, 56);
            add (std::move (iconOnly));

            for (int s = 0; s < 3; ++s)
            {
                auto row = std::make_unique<Segmented> (kittest::fonts(), f, juce::StringArray { "WAIL", "ALARM", "WHOOP" }, accent);
                row->selected = s;
                // Gives hover on 1, 2 and 0 for selections 0, 1 and 2, so the hovered segment is
                // never the selected one and both looks can be seen.
                row->hover = (s + 1) % 3;
                row->setBounds (180 + 250 * s, 490, 230, 32);
                row->setEnabled (s != 2);
                add (std::move (row));
            }
            // Four empty labels make four segments, one for each of the icons assigned next.
            auto waves = std::make_unique<Segmented> (kittest::fonts(), f, juce::StringArray { "", "", "", "" }, accent);
            waves->icons = { sineWave, triangleWave, squareWave, rampWave };
            waves->selected = 1;
            waves->setBounds (930, 490, 200, 32);
            add (std::move (waves));

            for (int i = 1; i <= 14; ++i)
                iconsRow.push_back ((Icon) i);
        }

        void add (std::unique_ptr<juce::Component> c)
        {
            // Adding a child does not transfer ownership, so the pointer is stored as well. Moving
            // the unique_ptr leaves the component at the same address, and the parent's link to it
            // stays valid.
            addAndMakeVisible (*c);
            children.push_back (std::move (c));
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff1c1d21));
            g.setColour (inks()[0]);
            // Icons are 32 wide at a pitch of 44, so the fourteenth runs from 592 to 624.
            for (size_t i = 0; i < iconsRow.size(); ++i)
                g.fillPath (iconPath (iconsRow[i], { 20.0f + 44.0f * (float) i, 560, 32, 32 }));
        }

        // Members are destroyed before the Component base, so each child detaches from a parent
        // that still exists.
        std::vector<std::unique_ptr<juce::Component>> children;
        std::vector<Icon> iconsRow;
    };
}

TEST (KitSheets, EveryControlInEveryFinishAt1xAnd2x)
{
    const auto dir = juce::File (SKELDER_BINARY_DIR).getChildFile ("kit-sheets");
    dir.createDirectory(); // another sheet test may make it at the same moment
    // Tests for the directory itself rather than the result of creating it, so one that already
    // exists is accepted.
    ASSERT_TRUE (dir.isDirectory());
    for (int f = 0; f <= 5; ++f)
    {
        Sheet sheet ((Finish) f);
        for (float scale : { 1.0f, 2.0f })
        {
            const auto img = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, scale);
            ASSERT_EQ (img.getWidth(), juce::roundToInt (1240 * scale));
            const auto file = dir.getChildFile (juce::String (finishName (f)) + "@" + juce::String ((int) scale) + "x.png");
            // An output stream on an existing file starts writing at its end, so an older image
            // has to be removed first, or the new one would be appended to it.
            file.deleteFile();
            // Lives for one pass of the loop; its destructor flushes and closes the file before
            // the next scale begins.
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (img, out));
        }
    }
}

namespace
{
    // The product panel's controls as the editor builds them (pearl, product accent).
    struct ProductSheet : juce::Component
    {
        ProductSheet()
        {
            setSize (960, 600);
            const auto& f = kittest::fonts();
            // Each row holds label, size, position x and y, diameter and value.
            const struct { const char* label; teskkit::KnobSize size; float x, y, d; double v; } knobs[] = {
                { "Pitch", large, 168, 318, 150, 0.42 }, { "Echo", large, 792, 318, 150, 0.86 },
                { "Sweep", small, 390, 250, 56, 0.3 },  { "Spring", small, 570, 250, 56, 0.65 },
                { "Rate", small, 480, 370, 56, 0.5 },  { "Mix", mini, 178, 572, 22, 0.5 },
            };
            int i = 0;
            for (const auto& k : knobs)
            {
                auto knob = std::make_unique<skldkit::RoomKnob> (f, pearl, k.size, k.label, kittest::accent,
                                                                 juce::Point<float> (k.x, k.y), k.d);
                knob->setRange (0.0, 1.0);
                knob->setValue (k.v);
                knob->valueFormatter = [] (double v) { return juce::String (juce::roundToInt (v * 100)) + " %"; };
                knob->texts.meaning = k.size == large ? "siren" : "";
                // The index i singles out two knobs by table position: "Echo" at 1 is armed and
                // "Rate" at 4 is disabled. Reordering the table moves these states to other knobs.
                knob->armed = i == 1;
                knob->setEnabled (i != 4);
                addAndMakeVisible (*knob);
                children.push_back (std::move (knob));
                ++i;
            }
            auto sync = std::make_unique<skldkit::FootKey> (f, pearl, "Sync", "SYNC", kittest::accent, true);
            // "Sync" is on while "Latch" stays off, so both looks of the same key type stand side
            // by side.
            sync->setToggleState (true, juce::dontSendNotification);
            sync->setBounds (300, 540, 90, 34);
            auto latch = std::make_unique<skldkit::FootKey> (f, pearl, "Latch", "LATCH", kittest::accent, true);
            latch->setBounds (400, 540, 90, 34);
            auto fire = std::make_unique<skldkit::HoldKey> (f, pearl, "Fire", "FIRE", kittest::accent);
            fire->setBounds (500, 530, 140, 50);
            auto shape = std::make_unique<skldkit::ChoiceKeys> (f, pearl, "Shape", juce::StringArray { "WAIL", "ALARM", "WHOOP" },
                                                                kittest::accent);
            shape->selected = 1;
            shape->setBounds (330, 440, 300, 32);
            auto times = std::make_unique<skldkit::ChoiceKeys> (f, pearl, "Echo Time",
                                                                juce::StringArray { "1/16", "1/8", "1/8D", "1/4", "1/4D", "1/2" },
                                                                kittest::accent);
            // Index 3 counts from zero and selects "1/4".
            times->selected = 3;
            times->setBounds (330, 480, 300, 32);
            // The casts give the braced list a single element type; the pointers differ in type
            // and could not be deduced otherwise. This loop must come before the moves below,
            // after which get() would return null.
            for (auto* c : { (juce::Component*) sync.get(), (juce::Component*) latch.get(), (juce::Component*) fire.get(),
                             (juce::Component*) shape.get(), (juce::Component*) times.get() })
                addAndMakeVisible (c);
            children.push_back (std::move (sync));
            children.push_back (std::move (latch));
            children.push_back (std::move (fire));
            children.push_back (std::move (shape));
            children.push_back (std::move (times));
        }

        void paint (juce::Graphics& g) override
        {
            // The gradient runs from y = 0 to 600, the full height of the panel.
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2c33), 0, 0, juce::Colour (0xff121316), 0, 600, false));
            g.fillAll();
        }

        std::vector<std::unique_ptr<juce::Component>> children;
    };
}

TEST (KitSheets, ProductPanelControlsAt1xAnd2x)
{
    const auto dir = juce::File (SKELDER_BINARY_DIR).getChildFile ("kit-sheets");
    dir.createDirectory(); // another sheet test may make it at the same moment
    ASSERT_TRUE (dir.isDirectory());
    // One panel serves both scales, so the two images differ only in resolution.
    ProductSheet sheet;
    for (float scale : { 1.0f, 2.0f })
    {
        const auto img = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, scale);
        const auto file = dir.getChildFile ("product@" + juce::String ((int) scale) + "x.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (img, out));
    }
}
