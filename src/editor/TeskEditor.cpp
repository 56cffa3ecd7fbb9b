/*
 * Builds the plugin's editor on a fixed 960 x 600 canvas and keeps it in step with the processor.
 * Controls write to the processor through attachments, setParam() and the shared editing
 * functions, and refreshKeys() then copies the resulting state back into the keys. timerCallback()
 * pulls levels, gate and pitch from the engine, drives the meters and the two animated views, and
 * handles parameter changes that the listener merely flagged. Menus, file choosers and questions
 * finish asynchronously, so their callbacks hold a SafePointer and do nothing once the editor is
 * gone. The constructor arms size saving last, and the destructor undoes the registrations while
 * the child components still exist.
 */
#include "editor/TeskEditor.h"

#include "BinaryData.h"
#include "PluginInfo.h"
#include "core/PresetFile.h"
#include "editor/WindowSize.h"
#include "kit/LookTypeface.h"
#include "update/SystemShell.h"

#include <cmath>

namespace
{
    using namespace skld::editing;

    const juce::Rectangle<int> echoTimeBox { 508, 562, 268, 26 };
    const juce::Rectangle<int> shapeBox { 72, 470, 192, 36 };
    const juce::Rectangle<int> fireBox { 722, 466, 140, 44 };

    // Read at call time, so the palette is not touched during static initialisation.
    juce::Colour accent() { return tesk::palette()[7]; }

    // The three bytes are UTF-8, so they go through CharPointer_UTF8. A plain char literal is
    // expected to be ASCII.
    juce::String ellipsis() { return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")); }

    // getDefaultValue() is normalised to 0..1, while a slider's double-click value is in the
    // parameter's real units.
    float realDefault (juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getDefaultValue()); }
}

//==============================================================================
TeskEditor::Content::Content (TeskEditor& o)
    : owner (o),
      subject (o.sceneArt),
      logo (o.sceneArt, o.fonts, "DUB SIREN EFFECT")
{
}

void TeskEditor::Content::paint (juce::Graphics& g)
{
    // The canvas origin is this component's origin, so no shift is needed. The bars must come
    // after the scene, because the shades under SHAPE and FIRE reach past y 544: FIRE's is centred
    // at y 488 with radius 100 and ends at 588.
    owner.sceneArt.draw (g, {});

    const auto& palette = tesk::palette();
    g.setColour (palette[0]);
    g.fillRect (0, 0, canvasWidth, 40);
    g.fillRect (0, 544, canvasWidth, 56);

    g.setColour (juce::Colours::white.withAlpha (0.16f));
    for (int x : { 346, 498, 786 })
        g.fillRect (x, 554, 1, 36);

    if (owner.wordmark.isValid())
    {
        // The height is fixed at 10 units and the width follows the image's proportions. The
        // validity test above also rules out a division by zero.
        const float w = 10.0f * (float) owner.wordmark.getWidth() / (float) owner.wordmark.getHeight();
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (owner.wordmark, { 24.0f, 8.0f, w, 10.0f });
    }

    for (const auto& item : layout().texts)
    {
        g.setColour (item.ink);
        g.setFont (item.font);
        g.drawText (item.text, item.area, item.justification, false);
    }
}

// Measures the header texts and returns them with their fonts, boxes and colours. paint() draws
// the texts from here. The entry in shapes records the rectangle where paint() puts the wordmark.
tesk::Layout TeskEditor::Content::layout() const
{
    const auto& fonts = owner.fonts;
    const auto& palette = tesk::palette();
    tesk::Layout l;

    // The title shrinks until brand and subtitle fit between x 24 and 234.
    float size = 9.5f;
    // Tries 9.5, 9.25 and so on, and keeps the first size at which both texts end by x 234. The
    // loop always ends, because 7.5 is accepted without being measured. Quarter steps are exact in
    // a float, so 7.5 is met exactly.
    for (;;)
    {
        const float w = fonts.get (true, size, 0.1f).getStringWidthFloat ("SKELDER ")
                        + fonts.get (false, size, 0.1f).getStringWidthFloat ("DUB SIREN EFFECT");
        if (w + 24.0f <= 234.0f)
            break;
        size -= 0.25f;
        if (size <= 7.5f)
            break;
    }

    const auto bold = fonts.get (true, size, 0.1f);
    const auto regular = fonts.get (false, size, 0.1f);
    // Rounded up with a unit to spare, so the box is not narrower than the word and the last
    // letter is not cut off.
    const float bw = std::ceil (bold.getStringWidthFloat ("SKELDER")) + 1.0f;
    l.texts.add ({ "SKELDER", bold, { 24.0f, 21.0f, bw, 14.0f }, juce::Justification::centredLeft, palette[4] });
    // The subtitle starts one space width after the brand's box and gets what is left up to x 234.
    const float x = 24.0f + bw + regular.getStringWidthFloat (" ");
    l.texts.add ({ "DUB SIREN EFFECT", regular, { x, 21.0f, 234.0f - x, 14.0f }, juce::Justification::centredLeft, palette[5] });

    if (owner.wordmark.isValid())
        l.shapes.add ({ { 24.0f, 8.0f, 10.0f * (float) owner.wordmark.getWidth() / (float) owner.wordmark.getHeight(), 10.0f }, false });

    l.texts.add ({ "ECHO TIME", fonts.get (true, 9.0f, 0.16f),
                   { (float) echoTimeBox.getX(), 546.0f, (float) echoTimeBox.getWidth(), 12.0f },
                   juce::Justification::centred, palette[5] });
    return l;
}

//==============================================================================
TeskEditor::TeskEditor (SKLDProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      content (*this),
      menuKey (fonts, "Menu", tesk::Icon::menu, {}),
      saveKey (fonts, "Save", tesk::Icon::save, {}),
      previousKey (fonts, "Previous preset", tesk::Icon::previous, {}),
      nextKey (fonts, "Next preset", tesk::Icon::next, {}),
      aKey (fonts, "A", tesk::Icon::none, "A"),
      bKey (fonts, "B", tesk::Icon::none, "B"),
      copyKey (fonts, "A>B", tesk::Icon::none, "A>B"),
      undoKey (fonts, "Undo", tesk::Icon::undo, {}),
      redoKey (fonts, "Redo", tesk::Icon::redo, {}),
      settingsKey (fonts, "Settings", tesk::Icon::settings, {}),
      helpKey (fonts, "Help", tesk::Icon::help, {}),
      presetField (fonts),
      inMeter (fonts, "IN"),
      outMeter (fonts, "OUT"),
      engageKey (fonts),
      syncKey (kitFonts, finish, "Sync", "SYNC", accent(), true),
      latchKey (kitFonts, finish, "Latch", "LATCH", accent(), true),
      fireKey (kitFonts, finish, "Fire", "FIRE", accent()),
      tooltipWindow (this, 700)
     #if SKELDER_EDITOR_HAS_UPDATES
      , updateChecker (skld::info::productId, skld::info::version, *this, nullptr)
     #endif
{
    for (auto* meter : { &inMeter, &outMeter })
    {
        // -100 dB on each field gives the meters a quiet reading until the first push from
        // timerCallback().
        meter->dbLeft = meter->dbRight = meter->readoutDb = -100.0f;
        meter->setInterceptsMouseClicks (false, false);
        meter->setOpaque (true);
    }

    // 1-3: typefaces, wordmark, look-and-feel.
    int size = 0;
    // The one size variable serves three lookups in turn. resource() sets it to 0 when a name is
    // not found.
    if (auto* data = resource ("DMSans-Regular.ttf", size))
        fonts.regular = tesk::loadTypeface (data, (size_t) size);
    if (auto* data = resource ("DMSans-Bold.ttf", size))
        fonts.bold = tesk::loadTypeface (data, (size_t) size);
    // Copied after loading, since copies taken earlier would hold empty typefaces.
    kitFonts.regular = fonts.regular;
    kitFonts.bold = fonts.bold;

    if (auto* data = resource ("kelvara-wordmark-white.png", size))
        wordmark = juce::ImageCache::getFromMemory (data, size);

    lookAndFeel = std::make_unique<tesk::LookAndFeel> (fonts);
    setLookAndFeel (lookAndFeel.get());
    tooltipWindow.setLookAndFeel (lookAndFeel.get());

    // 4-6: the panel, its views and the shades under the large controls.
    addAndMakeVisible (content);
    content.setBounds (0, 0, canvasWidth, canvasHeight);
    // Holds because paint() covers the whole canvas: 40 units of top bar, 504 of scene and 56 of
    // bottom bar make 600.
    content.setOpaque (true);
    content.addAndMakeVisible (content.subject);
    content.subject.setBounds (290, 150, 380, 282);
    content.addAndMakeVisible (content.logo);
    content.logo.setBounds (280, 44, 400, 104);

    const auto shapeCentre = shapeBox.getCentre();
    const auto fireCentre = fireBox.getCentre();
    // The last two shades take their centres from shapeBox and fireBox, (168, 488) and (792, 488),
    // so they follow when a box moves. The others repeat positions by hand and must be changed
    // together with the knobs.
    sceneArt.shades = { { 168, 332, 150, 0.42f }, { 792, 332, 150, 0.42f }, { 372, 480, 62, 0.40f },
                        { 480, 480, 62, 0.40f }, { 588, 480, 62, 0.40f },
                        { (float) shapeCentre.x, (float) shapeCentre.y, 110, 0.35f },
                        { (float) fireCentre.x, (float) fireCentre.y, 100, 0.30f } };

    // 7-9: knobs.
    makeKnob (pitchKnob, "pitch", teskkit::large, "Pitch", 150.0f, { 168, 318 },
              "PITCH\nThe note the siren starts on, 55 Hz to 1.76 kHz. A MIDI note plays its own pitch instead.");
    makeKnob (speedKnob, "speed", teskkit::large, "Speed", 150.0f, { 792, 318 },
              "SPEED\nHow fast the siren sweeps: a note value at the song's tempo (SYNC on), or 0.1 to 40 Hz (SYNC off). A MIDI note played harder sweeps faster.");
    makeKnob (sweepKnob, "sweep", teskkit::small, "Sweep", 56.0f, { 372, 486 },
              "SWEEP\nHow far the pitch falls on each sweep, 0 to 24 semitones. At 0 the tone is steady.");
    makeKnob (echoKnob, "echo", teskkit::small, "Echo", 56.0f, { 480, 486 },
              "ECHO\nThe dub echo on the siren: more sends more in and feeds it back longer. Near the top it runs away.");
    makeKnob (springKnob, "spring", teskkit::small, "Spring", 56.0f, { 588, 486 },
              "SPRING\nA spring reverb on the siren and its echoes. 0 to 100 %.");
    makeKnob (mixKnob, "mix", teskkit::mini, "Mix", 22.0f, { 178, 572 },
              "MIX\nThe siren's level over your track. Your track itself is never changed.");

    // Must follow makeKnob() for speedKnob, which leaves this knob without a parameter. The
    // current SYNC state decides which one it gets first.
    attachSpeed (processor.readSettings().sync);

    pitchKnob->valueFormatter = [] (double v) { return SKLDParams::hzText (v); };
    // While a MIDI note sounds, the caption names the engine's pitch instead of the knob's value.
    // timerCallback() repaints the knob when that pitch moves.
    pitchKnob->meaningFormatter = [this] (double v)
    {
        if (processor.engine.noteActive.load())
            return "MIDI " + SKLDParams::noteName (processor.engine.pitchHz.load());
        return SKLDParams::noteName (v);
    };
    pitchKnob->texts.low = "LOW";
    pitchKnob->texts.high = "HIGH";

    // One knob serves two parameters, and speedParamId is read at each call. The text therefore
    // switches between note values and hertz as soon as attachSpeed() changes the id.
    speedKnob->valueFormatter = [this] (double v)
    {
        return speedParamId == "speed" ? SKLDParams::divisionText (juce::roundToInt (v)) : SKLDParams::rateText (v);
    };
    speedKnob->meaningFormatter = [this] (double v) -> juce::String
    {
        if (speedParamId != "speed")
            return "FREE";
        // The value is rounded and clamped to 0..15 before it indexes the table, which needs at
        // least 16 entries. A division of one beat at 120 BPM reads as 1 * 60 / 120 = 0.5 s.
        const double beats = skld::voicing::divisions[juce::jlimit (0, 15, juce::roundToInt (v))].beats;
        const double bpm = processor.readSettings().bpm;
        const double tempo = bpm > 1.0 ? bpm : 120.0;
        return SKLDParams::secondsText (beats * 60.0 / tempo) + " AT " + juce::String (juce::roundToInt (bpm)) + " BPM";
    };
    speedKnob->texts.low = "SLOW";
    speedKnob->texts.high = "FAST";

    sweepKnob->valueFormatter = [] (double v) { return SKLDParams::sweepText ((float) v); };
    sweepKnob->meaningFormatter = [] (double v) -> juce::String
    {
        // The value is rounded to whole semitones first, so 11.6 also reads "1 OCTAVE". Other
        // amounts get no caption.
        switch (juce::roundToInt (v))
        {
            case 0:  return "STEADY";
            case 12: return "1 OCTAVE";
            case 24: return "2 OCTAVES";
            default: return {};
        }
    };
    echoKnob->valueFormatter = [] (double v) { return SKLDParams::percentText ((float) v); };
    echoKnob->meaningFormatter = [] (double v) { return SKLDParams::echoMeaning ((float) v); };
    springKnob->valueFormatter = [] (double v) { return SKLDParams::percentText ((float) v); };
    mixKnob->valueFormatter = [] (double v) { return SKLDParams::percentText ((float) v); };

    // 10: SHAPE.
    shapeKeys = std::make_unique<skldkit::ChoiceKeys> (kitFonts, finish, "Shape",
                                                       juce::StringArray { "WAIL", "ALARM", "WHOOP" }, accent());
    shapeKeys->segmentTips = { "WAIL\nA square tone falling on every sweep: the dub siren.",
                               "ALARM\nA square tone jumping between two notes: the harder hi-lo alarm.",
                               "WHOOP\nA sine rising and falling: the test-tone whoop." };
    shapeKeys->setTooltip ("SHAPE\nWAIL falls, ALARM jumps between two notes, WHOOP rises and falls.");
    shapeKeys->setBounds (shapeBox);
    // The index of the segment is the parameter's value, so the order of the labels must match the
    // order of the shapes. refreshKeys() then shows what the parameter actually holds.
    shapeKeys->onChange = [this] (int index) { setParam ("shape", (float) index); refreshKeys(); };
    shapeKeys->popupHook = [this] { showLearnMenu ("shape"); };
    content.addAndMakeVisible (*shapeKeys);

    // 11: FIRE.
    content.addAndMakeVisible (fireKey);
    fireKey.setBounds (fireBox);
    fireKey.setTooltip ("FIRE\nHold to sound the siren; let go and its echoes trail away. With LATCH on, click once to start and again to stop. A MIDI note fires it too.");
    // Runs for the press and for the release. Both must reach fireHold, or a hold would stay open.
    fireKey.holdHook = [this] (bool down) { fireHeld (down); };
    fireKey.popupHook = [this] { showLearnMenu ("fire"); };

    // 12-13: header keys and the preset field.
    tesk::DarkKey* header[] = { &menuKey, &saveKey, &previousKey, &nextKey, &aKey, &bKey,
                                &copyKey, &undoKey, &redoKey, &settingsKey, &helpKey };
    for (auto* key : header)
    {
        content.addAndMakeVisible (*key);
        // The component's name is the command: the names given in the initialiser list must match
        // the strings in headerKeyClicked().
        key->onClick = [this, key] { headerKeyClicked (key->getName()); };
    }
    menuKey.setBounds (240, 6, 28, 28);
    saveKey.setBounds (272, 6, 28, 28);
    previousKey.setBounds (524, 6, 28, 28);
    nextKey.setBounds (556, 6, 28, 28);
    aKey.setBounds (684, 6, 28, 28);
    bKey.setBounds (716, 6, 28, 28);
    copyKey.setBounds (748, 6, 44, 28);
    undoKey.setBounds (804, 6, 28, 28);
    redoKey.setBounds (836, 6, 28, 28);
    settingsKey.setBounds (876, 6, 28, 28);
    helpKey.setBounds (908, 6, 28, 28);

    content.addAndMakeVisible (presetField);
    presetField.setBounds (304, 6, 216, 28);
    // The field asks for the short form of the menu, the Menu key for the full one.
    presetField.onClick = [this] { showPresetMenu (false, presetField); };

    menuKey.setTooltip ("MENU\nPresets, reset to default, save and load preset files, check for updates.");
    saveKey.setTooltip ("SAVE\nSave these settings as a preset file.");
    presetField.setTooltip ("PRESET\nThe preset these settings came from. Click for the list.");
    previousKey.setTooltip ("PREVIOUS PRESET");
    nextKey.setTooltip ("NEXT PRESET");
    aKey.setTooltip ("A\nEdit settings A.");
    bKey.setTooltip ("B\nEdit settings B.");
    copyKey.setTooltip ("A>B\nOn A: copy A to B. On B: copy A over these settings.");
    undoKey.setTooltip ("UNDO\nCtrl+Z");
    redoKey.setTooltip ("REDO\nCtrl+Shift+Z or Ctrl+Y");
    settingsKey.setTooltip (juce::String ("SETTINGS\nWindow size, MIDI, ") + "notices, about.");
    helpKey.setTooltip ("HELP\nOpens the manual.");

    // 14-15: meters and ENGAGE.
    content.addAndMakeVisible (inMeter);
    inMeter.setBounds (24, 544, 120, 56);
    content.addAndMakeVisible (outMeter);
    outMeter.setBounds (212, 544, 120, 56);

    content.addAndMakeVisible (engageKey);
    engageKey.setBounds (800, 552, 136, 40);
    // bypassParam is assigned further down, which works because the lambda reads it at click time.
    engageKey.onClick = [this]
    {
        if (bypassParam != nullptr)
            toggle (processor, "bypass");
        refreshKeys();
    };
    engageKey.popupHook = [this] { showLearnMenu ("bypass"); };
    engageKey.setTooltip ("ENGAGE\nThe effect on or off (the host's bypass).");

    // 16-17: bypass, SYNC and LATCH.
    bypassParam = processor.apvts.getParameter ("bypass");

    content.addAndMakeVisible (syncKey);
    syncKey.setBounds (356, 558, 62, 28);
    syncKey.onClick = [this] { toggle (processor, "sync"); refreshKeys(); };
    syncKey.popupHook = [this] { showLearnMenu ("sync"); };
    syncKey.setTooltip ("SYNC\nOn: SPEED and ECHO TIME follow the song's tempo. Off: SPEED in hertz, ECHO TIME in milliseconds.");

    content.addAndMakeVisible (latchKey);
    latchKey.setBounds (424, 558, 66, 28);
    latchKey.onClick = [this] { latchClicked(); };
    latchKey.popupHook = [this] { showLearnMenu ("latch"); };
    latchKey.setTooltip ("LATCH\nOn: FIRE and MIDI notes switch the siren on and off. Off: it sounds while held.");

    // 18: ECHO TIME.
    juce::StringArray echoItems;
    // Labels and tips are built from the same table in the same order, so segment i is entry i,
    // and that index is what onChange writes to the parameter.
    for (const auto& e : skld::voicing::echoTimes)
        echoItems.add (e.label);
    echoTimeKeys = std::make_unique<skldkit::ChoiceKeys> (kitFonts, finish, "Echo Time", echoItems, accent());
    for (const auto& e : skld::voicing::echoTimes)
    {
        const juce::String label (e.label);
        // 500 ms per beat is the length of a beat at 120 BPM, so an entry of 0.75 beats reads 375
        // ms.
        echoTimeKeys->segmentTips.add ("ECHO TIME " + label + "\nThe echoes " + label
                                       + " apart at the song's tempo (with SYNC off, "
                                       + juce::String (juce::roundToInt (e.beats * 500.0)) + " ms).");
    }
    echoTimeKeys->setTooltip ("ECHO TIME\nHow far apart the siren's echoes are: a note value at the song's tempo.");
    echoTimeKeys->setBounds (echoTimeBox);
    echoTimeKeys->onChange = [this] (int index) { setParam ("echoTime", (float) index); refreshKeys(); };
    echoTimeKeys->popupHook = [this] { showLearnMenu ("echoTime"); };
    content.addAndMakeVisible (*echoTimeKeys);

    // 19-21: listeners, keyboard, learn.
    // Parameter listeners only: the editor adds no processor-level listener, which some
    // wrappers notify from the audio thread without the lock that guards adding them.
    for (auto* param : processor.getParameters())
        param->addListener (this);
    setWantsKeyboardFocus (true);
    // This callback captures the editor, so the destructor has to clear it.
    processor.midiLearn.onChange = [this] { learnStateChanged(); };

    // 22: window.
    setOpaque (true);
    setResizable (true, false);
    // The limits are 0.75 and 2 times the 960 x 600 canvas, and 1.6 is its aspect ratio.
    setResizeLimits (720, 450, 1920, 1200);
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio (1.6);

    // 23: notices.
    const auto& palette = tesk::palette();
    notices.panelColour = palette[9];
    notices.inkColour = palette[4];
    notices.buttonColour = palette[4];
    notices.textBackground = palette[1];
    notices.repaint();
    // Added without being shown, and after content so that it lies on top. As a child of the
    // editor it is outside content's scaling transform and is laid out in real editor units.
    addChildComponent (notices);

    // 24-27: mirror, remembered size, then arm the size saving.
    refreshKeys();
    const float s = windowsize::load (skld::info::productId);
    // Runs resized() while saveSize is still unarmed, so restoring the remembered size does not
    // schedule a save of it. A scale of 1.25 gives 1200 x 750.
    setSize (juce::roundToInt (960.0f * s), juce::roundToInt (600.0f * s));
    saveSize.callback = [this] { windowsize::save (skld::info::productId, canvasScale (getWidth())); };
    saveSize.armed = true;
    updateTimer();
}

// Teardown order matters here: first the timers, then a held note, then the callbacks into this
// object, then the windows that use its look-and-feel, and last the look-and-feel links.
TeskEditor::~TeskEditor()
{
    saveSize.stopTimer();
    stopTimer();

    // Closing the window with FIRE pressed brings no mouse-up, so the release is made here. The
    // hook ends in refreshKeys(), which needs the keys alive, so this cannot wait for the members'
    // own destruction.
    if (fireKey.held)
    {
        fireKey.held = false;
        if (fireKey.holdHook)
            fireKey.holdHook (false);
    }
    // Also runs right after the hook's release above, so releasing twice must stay harmless.
    fireHold.release (processor);

    // Mirrors the addListener() loop in the constructor. A listener left behind would be called
    // after the editor is deleted.
    for (auto* param : processor.getParameters())
        param->removeListener (this);

    // Cleared before cancel(), so a state change it reports cannot call back into a
    // half-dismantled editor.
    processor.midiLearn.onChange = nullptr;
    if (processor.midiLearn.getState() != MidiLearnManager::State::idle)
        processor.midiLearn.cancel();

    // The entries are weak pointers: an alert that has already closed yields null, and deleting
    // null does nothing. Open alerts must go now because they use this editor's look-and-feel.
    for (auto& alert : openAlerts)
        delete alert.getComponent();
    openAlerts.clear();
    pendingChooser.reset();

    // A LookAndFeel must not be destroyed while components still refer to it, so both links are
    // cut before the member goes.
    tooltipWindow.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
const char* TeskEditor::resource (const char* name, int& size)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (std::strcmp (BinaryData::originalFilenames[i], name) == 0)
            if (auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size))
                return data;
    // Overwrites a size left over from an earlier lookup, so a caller reusing its variable cannot
    // pair null data with an old length.
    size = 0;
    return nullptr;
}

juce::String TeskEditor::helpAddress()
{
    return juce::String (skld::info::companyWebsite) + "/skelder-dub-siren-effect-manual";
}

// Creates a knob in its slot, binds it to its parameter and adds it to the canvas. The knob with
// id "speed" gets no parameter, reset value or learn menu here, as attachSpeed() supplies them and
// swaps them later.
void TeskEditor::makeKnob (std::unique_ptr<skldkit::RoomKnob>& slot, const char* id, teskkit::KnobSize size,
                           const juce::String& label, float diameter, juce::Point<int> centre, const juce::String& tooltip)
{
    slot = std::make_unique<skldkit::RoomKnob> (kitFonts, finish, size, label, accent(), centre.toFloat(), diameter);
    auto& knob = *slot;
    knob.setTooltip (tooltip);
    knob.undoHistory = &processor.undo;

    if (juce::String (id) != "speed")
    {
        if (auto* param = processor.apvts.getParameter (id))
        {
            // The attachment refers to both the parameter and the knob, so it must be destroyed
            // before either of them.
            attachments.push_back (std::make_unique<juce::SliderParameterAttachment> (*param, knob, nullptr));
            knob.setDoubleClickReturnValue (true, realDefault (*param));
        }
        // Copied into a String because the lambda lives as long as the knob, longer than this
        // call.
        const juce::String paramId (id);
        knob.popupHook = [this, paramId] { showLearnMenu (paramId); };
    }
    content.addAndMakeVisible (knob);
}

bool TeskEditor::speedGestureOpen() const
{
    // The thumb index is -1 when nothing is dragged. The mouse button test adds the time when the
    // knob is pressed without a thumb drag.
    return speedKnob != nullptr && (speedKnob->getThumbBeingDragged() >= 0 || speedKnob->isMouseButtonDown());
}

// Binds the speed knob to "speed" with SYNC on and to "rate" with it off. It is cheap to call
// repeatedly, because it returns early when the right parameter is already attached.
void TeskEditor::attachSpeed (bool sync)
{
    const juce::String id = sync ? "speed" : "rate";
    if (id == speedParamId && speedAttachment != nullptr)
    {
        // Drops a postponed swap too: if SYNC goes off and on again during one drag, the attached
        // parameter is right after all.
        speedReattachPending = false;
        return;
    }
    // Destroying an attachment does not end the gesture it opened: wait for the drag to end.
    if (speedAttachment != nullptr && speedGestureOpen())
    {
        // This flag keeps the condition in timerCallback() true, so the swap is retried on each
        // tick until the drag has ended.
        speedReattachPending = true;
        return;
    }
    speedReattachPending = false;

    // The old attachment goes first. A new one sets the knob's range and value, and an old one
    // still listening would write those into the wrong parameter.
    speedAttachment.reset();
    auto* param = processor.apvts.getParameter (id);
    if (param == nullptr)
        return;
    speedAttachment = std::make_unique<juce::SliderParameterAttachment> (*param, *speedKnob, nullptr);
    speedKnob->setDoubleClickReturnValue (true, realDefault (*param));
    // The formatters and the learn menu read this id. The repaint below makes the text change
    // units even if the number stays the same.
    speedParamId = id;
    speedKnob->popupHook = [this] { showLearnMenu (speedParamId); };
    speedKnob->repaint();
}

// Both speed ids lead to the shared knob. Ids of controls that are not knobs, such as "shape",
// give null, and timerCallback() then highlights no knob.
skldkit::RoomKnob* TeskEditor::knobFor (const juce::String& id) const
{
    if (id == "speed" || id == "rate") return speedKnob.get();
    if (id == "pitch")  return pitchKnob.get();
    if (id == "sweep")  return sweepKnob.get();
    if (id == "echo")   return echoKnob.get();
    if (id == "spring") return springKnob.get();
    if (id == "mix")    return mixKnob.get();
    return nullptr;
}

std::array<skldkit::RoomKnob*, 6> TeskEditor::knobs() const
{
    return { pitchKnob.get(), speedKnob.get(), sweepKnob.get(), echoKnob.get(), springKnob.get(), mixKnob.get() };
}

void TeskEditor::setParam (const char* id, float value)
{
    // Qualified because the member function's name hides the free function of the same name.
    skld::editing::setParam (processor, id, value);
}

// Copies the processor's state into the header, the toggles and the choice keys. It runs on each
// timer tick and after user actions, so each part is compared first and repainted only when it
// differs. It needs shapeKeys and echoTimeKeys to exist.
void TeskEditor::refreshKeys()
{
    const bool onB = processor.currentSlot == SKLDProcessor::Slot::B;
    if (aKey.lit != ! onB || bKey.lit != onB)
    {
        aKey.lit = ! onB;
        bKey.lit = onB;
        aKey.repaint();
        bKey.repaint();
    }

    const bool canUndo = processor.undo.canUndo();
    if (undoKey.isEnabled() != canUndo)
        undoKey.setEnabled (canUndo);
    const bool canRedo = processor.undo.canRedo();
    if (redoKey.isEnabled() != canRedo)
        redoKey.setEnabled (canRedo);

    // A named user preset takes precedence. With an empty name the current factory program is
    // shown.
    const bool user = processor.userPresetName.isNotEmpty();
    const auto name = user ? processor.userPresetName : processor.getProgramName (processor.getCurrentProgram());
    const juce::String tag = user ? "USER" : "FACTORY";
    if (presetField.presetName != name || presetField.tag != tag)
    {
        presetField.presetName = name;
        presetField.tag = tag;
        presetField.repaint();
    }

    // The parameter is a bypass, so its low half means engaged. Without the parameter the key
    // shows engaged.
    const bool engaged = bypassParam == nullptr || bypassParam->getValue() < 0.5f;
    if (engageKey.engaged != engaged)
    {
        engageKey.engaged = engaged;
        engageKey.repaint();
    }

    const auto s = processor.readSettings();
    // Sends no notification, because that would count as a click: the handler of SYNC would toggle
    // the parameter this is only mirroring.
    const auto setToggle = [] (juce::Button& b, bool on)
    {
        if (b.getToggleState() != on)
            b.setToggleState (on, juce::dontSendNotification);
    };
    setToggle (syncKey, s.sync);
    setToggle (latchKey, s.latch);
    // The engine's gate is included, so the key also lights when something other than the fire
    // parameter, such as a MIDI note, sounds the siren.
    setToggle (fireKey, s.fire || processor.engine.gateOn.load());

    // A shape other than 1 or 2 counts as 0, so an unexpected value of 7 selects the first
    // segment.
    const int shape = juce::jmin (s.shape == 1 ? 1 : (s.shape == 2 ? 2 : 0), shapeKeys->items.size() - 1);
    if (shapeKeys->selected != shape)
    {
        shapeKeys->selected = shape;
        shapeKeys->repaint();
    }
    // The inner maximum keeps the upper limit from falling below 0 when the list is empty.
    const int echoTime = juce::jlimit (0, juce::jmax (0, echoTimeKeys->items.size() - 1), s.echoTime);
    if (echoTimeKeys->selected != echoTime)
    {
        echoTimeKeys->selected = echoTime;
        echoTimeKeys->repaint();
    }
}

//==============================================================================
void TeskEditor::visibilityChanged() { updateTimer(); }
// isShowing() depends on the parents as well, so the timer is reconsidered when the chain above
// the editor changes.
void TeskEditor::parentHierarchyChanged() { updateTimer(); }
void TeskEditor::paint (juce::Graphics&) {}

void TeskEditor::resized()
{
    // A zero or negative size would make the transform singular.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // The scale comes from the width alone and relies on the fixed aspect ratio for the height.
    // Children keep their canvas coordinates and the transform does the rest.
    const float s = canvasScale (getWidth());
    content.setTransform (juce::AffineTransform::scale (s));
    notices.setBounds (getLocalBounds());
    if (lookAndFeel != nullptr)
        lookAndFeel->scale = lookScale (s);
    // Each resize restarts the 500 ms wait, so dragging the window edge does not write the size at
    // every step.
    if (saveSize.armed)
        saveSize.startTimer (500);
    updateTimer();
}

void TeskEditor::parameterValueChanged (int, float)
{
    // This may be called from the audio thread, so it touches no component and only raises a flag.
    // timerCallback() takes the flag down and does the work on the message thread.
    paramsDirty.exchange (true);
}

//==============================================================================
void TeskEditor::headerKeyClicked (const juce::String& name)
{
    // The name comes from the key itself. One that matches no branch changes nothing.
    if (name == "Menu")                 showPresetMenu (true, menuKey);
    else if (name == "Save")            launchSaveChooser();
    else if (name == "Previous preset") stepPreset (processor, -1);
    else if (name == "Next preset")     stepPreset (processor, +1);
    else if (name == "A")               processor.selectCompareSlot (SKLDProcessor::Slot::A);
    else if (name == "B")               processor.selectCompareSlot (SKLDProcessor::Slot::B);
    else if (name == "A>B")             processor.copyAToB();
    else if (name == "Undo")            processor.undo.undo();
    else if (name == "Redo")            processor.undo.redo();
    else if (name == "Settings")        showSettingsMenu();
    else if (name == "Help")            kelvara::update::SystemShell::current().openInBrowser (helpAddress());
    // The menus and the file chooser return at once, so for them this runs before the user has
    // chosen. chooseMainItem() and savePresetFile() refresh again afterwards.
    refreshKeys();
}

void TeskEditor::fireHeld (bool down)
{
    if (down)
        fireHold.press (processor);
    else
        fireHold.release (processor);
    // Updates the keys now instead of on the next tick.
    refreshKeys();
}

void TeskEditor::latchClicked()
{
    // The shared function is told whether FIRE is physically down, which the latch parameter alone
    // does not show.
    skld::editing::latchClicked (processor, fireKey.held);
    refreshKeys();
}

juce::PopupMenu TeskEditor::learnMenuFor (const juce::String& id) const
{
    return skld::editing::learnMenuFor (processor, id, learnTarget);
}

void TeskEditor::showLearnMenu (const juce::String& id)
{
    auto menu = learnMenuFor (id);
    // An id with nothing to offer opens no empty popup.
    if (menu.getNumItems() == 0)
        return;
    menu.setLookAndFeel (lookAndFeel.get());
    // The one-pixel target area makes the menu open at the mouse instead of beside the whole
    // editor.
    const auto mouse = juce::Desktop::getMousePosition();
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withStandardItemHeight (juce::roundToInt (28.0f * lookAndFeel->scale))
                             .withTargetScreenArea ({ mouse.x, mouse.y, 1, 1 });
    juce::Component::SafePointer<TeskEditor> safe (this);
    // The menu can outlive the editor, so the lambda holds a weak pointer and its own copy of the
    // id. A result of 0 means the menu was dismissed.
    menu.showMenuAsync (options, [safe, id] (int result)
    {
        if (safe != nullptr && result > 0)
            safe->learnChosen (id, result);
    });
}

void TeskEditor::learnChosen (const juce::String& id, int result)
{
    skld::editing::learnChosen (processor, id, result, learnTarget);
}

void TeskEditor::learnStateChanged()
{
    // learnTarget holds the id being learned. The shared learn functions receive it, and
    // timerCallback() uses it to highlight the matching knob.
    skld::editing::learnStateChanged (processor, learnTarget);
}

bool TeskEditor::keyPressed (const juce::KeyPress& key)
{
    // Escape is taken only while a control is waiting to be learned. Otherwise it goes through the
    // shortcut table below like other keys.
    if (key.isKeyCode (juce::KeyPress::escapeKey) && learnTarget.isNotEmpty())
    {
        // Cleared before cancel(), so if that reports a change, learnStateChanged() already sees
        // no target.
        learnTarget.clear();
        if (processor.midiLearn.getState() != MidiLearnManager::State::idle)
            processor.midiLearn.cancel();
        return true;
    }

    switch (shortcutFor (key))
    {
        case Shortcut::undo: processor.undo.undo(); break;
        case Shortcut::redo: processor.undo.redo(); break;
        // An unused key is reported as not handled, so the parent component or the host can still
        // act on it.
        case Shortcut::none: return false;
    }
    refreshKeys();
    return true;
}

//==============================================================================
void TeskEditor::updateTimer()
{
    // A hidden editor does no polling. visibilityChanged() and parentHierarchyChanged() call here
    // again and restart the timer.
    if (! isShowing())
    {
        stopTimer();
        return;
    }
    // Display scale times canvas scale gives device pixels per canvas unit. The frame period
    // depends on it as well as on the idle state.
    const double physical = (double) juce::Component::getApproximateScaleFactorForComponent (this)
                            * canvasScale (getWidth());
    const int period = framePeriodMs (idle, physical);
    // startTimer() begins the countdown anew. Calling it with an unchanged period on each step of
    // a resize would keep pushing the next tick away.
    if (! isTimerRunning() || getTimerInterval() != period)
        startTimer (period);
}

// Runs ticks at once, without waiting for the timer. Each tick still measures real time, so a
// quick run of them advances the tick count far more than the decays.
void TeskEditor::advanceAnimation (int ticks)
{
    for (int i = 0; i < ticks; ++i)
        timerCallback();
}

void TeskEditor::timerCallback()
{
    auto& engine = processor.engine;

    // 1: step, bounded so a stalled message thread never jumps the animation.
    const double now = juce::Time::getMillisecondCounterHiRes();
    // The first tick has no predecessor and counts as 1/30 s. Later steps are measured and
    // limited: a stall of 2 s counts as 0.25 s.
    double dt = 1.0 / 30.0;
    if (lastTickMs > 0.0)
        dt = juce::jlimit (0.0, 0.25, (now - lastTickMs) / 1000.0);
    lastTickMs = now;

    // 2: drain; a non-finite peak counts as silence so it cannot stick in the levels.
    const float iL = finitePeak (engine.inPeak[0].exchange (0.0f));
    // An exchange reads and clears in one step. With a separate read and store, a peak arriving
    // between the two would be lost.
    const float iR = finitePeak (engine.inPeak[1].exchange (0.0f));
    const float oL = finitePeak (engine.outPeak[0].exchange (0.0f));
    const float oR = finitePeak (engine.outPeak[1].exchange (0.0f));
    const float w = finitePeak (engine.wetPeak.exchange (0.0f));

    // 3-5: meters on every second tick (every tick while idle).
    const auto c = tickCount++;
    // Tick 0 updates the views, tick 1 the meters, and so on, which spreads the painting. While
    // idle both parts run on each tick.
    const bool push = (c & 1u) != 0 || idle;
    const float peaks[4] { iL, iR, oL, oR };
    for (int i = 0; i < 4; ++i)
        meterHold[i] = juce::jmax (meterHold[i], peaks[i]);
    // Peaks and time are gathered over the ticks without a push, so a short peak still shows. Two
    // ticks of 1/30 s reach the meter as one step of 1/15 s.
    meterSeconds += dt;
    if (push)
    {
        inMeter.push (meterHold[0], meterHold[1], meterSeconds);
        outMeter.push (meterHold[2], meterHold[3], meterSeconds);
        std::fill (std::begin (meterHold), std::end (meterHold), 0.0f);
        meterSeconds = 0.0;
    }

    // 6-8: decays.
    const bool gate = engine.gateOn.load();
    const float out = juce::jmax (oL, oR);
    // Rises at once and falls exponentially with real time, so the fall looks the same at
    // different tick rates. After 0.3 s without input 37 % is left. A tick of 1/30 s keeps about
    // 89 % of outLevel and 85 % of sirenLevel.
    outLevel = juce::jmax (outLevel * (float) std::exp (-dt / 0.3), out);
    sirenLevel = juce::jmax (sirenLevel * (float) std::exp (-dt / 0.2), w);
    // Time stands still while the gate is closed and is not reset, so the beams resume from where
    // they stopped.
    if (gate)
        beamSeconds += dt;

    // 9: views on the other ticks.
    if (! push || idle)
    {
        auto& subject = content.subject;
        subject.level = motion::sirenViewLevel (sirenLevel);
        const int step = motion::stepFor (subject.level);
        const int beam = motion::beamFrameFor (gate, beamSeconds);
        // The views show whole steps, so a level that moves within one step causes no repaint. The
        // beam frame changes on its own while the gate is open.
        if (step != subject.litStep || beam != subject.beamFrame)
        {
            subject.litStep = step;
            subject.beamFrame = beam;
            subject.repaint();
        }

        auto& logo = content.logo;
        logo.level = motion::logoViewLevel (outLevel);
        const int glow = motion::stepFor (logo.level);
        if (glow != logo.glowStep)
        {
            logo.glowStep = glow;
            logo.repaint();
        }
    }

    // 10: idle detection.
    constexpr float quietLevel = 0.000316f;
    bool newIdle = false;
    // The limit is about -70 dB. A gate opening or a louder peak leaves newIdle false and so ends
    // idling on the same tick.
    if (juce::jmax (w, out) <= quietLevel && ! gate)
    {
        idleSeconds += dt;
        // The held level must have decayed too, or the lamp could freeze half lit. From full scale
        // that takes 0.2 * ln(1 / 0.000316), about 1.6 s, longer than the 1 s of quiet.
        newIdle = idleSeconds > 1.0 && sirenLevel < quietLevel;
    }
    else
    {
        idleSeconds = 0.0;
    }
    if (newIdle != idle)
    {
        idle = newIdle;
        // The frame period depends on idle, so the timer must be set anew.
        updateTimer();
    }

    // 11: parameters and tempo.
    const auto s = processor.readSettings();
    const bool dirty = paramsDirty.exchange (false);
    // The flag was cleared before this work, so a change arriving meanwhile is kept for the next
    // tick. The tempo is compared because the speed knob's caption contains it. A pending swap
    // enters here even when nothing else has changed.
    if (dirty || std::abs (s.bpm - lastBpm) > 0.01 || speedReattachPending)
    {
        lastBpm = s.bpm;
        attachSpeed (s.sync);
        for (auto* k : knobs())
            k->repaint();
    }

    // 12: the pitch knob reads the MIDI note while one sounds.
    const bool a = engine.noteActive.load();
    const float hz = engine.pitchHz.load();
    // lastPitchHz moves only together with a repaint, so slow glides add up: at 0.2 Hz per tick
    // the third tick passes the 0.5 Hz threshold.
    if (a != lastNoteActive || (a && std::abs (hz - lastPitchHz) > 0.5f))
    {
        lastNoteActive = a;
        lastPitchHz = hz;
        pitchKnob->repaint();
    }

    // 13-14: keys and the learn highlight.
    refreshKeys();
    const bool assigned = processor.midiLearn.getState() == MidiLearnManager::State::assigned;
    // Once a controller is assigned the highlight goes out, even while learnTarget still holds the
    // id.
    auto* target = learnTarget.isNotEmpty() && ! assigned ? knobFor (learnTarget) : nullptr;
    for (auto* k : knobs())
    {
        const bool armed = k == target;
        if (k->armed != armed)
        {
            k->armed = armed;
            k->repaint();
        }
    }
}

//==============================================================================
juce::PopupMenu::Options TeskEditor::menuOptions (juce::Component& anchor) const
{
    // The popup does not inherit content's transform, so its row height is scaled by hand: 28
    // becomes 42 at a look scale of 1.5. The cast is needed because the options take a non-const
    // component.
    return juce::PopupMenu::Options()
        .withTargetComponent (const_cast<TeskEditor*> (this))
        .withStandardItemHeight (juce::roundToInt (28.0f * lookAndFeel->scale))
        .withTargetScreenArea (anchor.getScreenBounds());
}

juce::PopupMenu TeskEditor::buildMainMenu (bool full)
{
    // The builder receives userPresetFiles, and chooseMainItem() later indexes the same list by
    // item id. The list must not be reordered while the menu is open.
    auto menu = skld::editing::buildMainMenu (processor, full, userPresetFiles, SKELDER_EDITOR_HAS_UPDATES != 0);
    menu.setLookAndFeel (lookAndFeel.get());
    return menu;
}

void TeskEditor::showPresetMenu (bool full, juce::Component& anchor)
{
    juce::Component::SafePointer<TeskEditor> safe (this);
    buildMainMenu (full).showMenuAsync (menuOptions (anchor), [safe] (int id)
    {
        if (safe != nullptr)
            safe->chooseMainItem (id);
    });
}

void TeskEditor::chooseMainItem (int id)
{
    if (id <= 0)
        return;

    if (id < firstFileId)
    {
        // Ids start at 1 because 0 means dismissed, so item 1 is program 0.
        processor.setCurrentProgram (id - 1);
    }
    else if (id <= 20000)
    {
        // This branch takes ids up to 20000, so the command ids tested below have to be larger.
        // The range check covers an id beyond the end of the list.
        if (juce::isPositiveAndBelow (id - firstFileId, userPresetFiles.size()))
            loadPresetFile (userPresetFiles[id - firstFileId]);
    }
    else if (id == resetId)
    {
        processor.resetToDefaults();
    }
    else if (id == saveId)
    {
        launchSaveChooser();
    }
    else if (id == loadId)
    {
        launchLoadChooser();
    }
    else if (id == folderId)
    {
        kelvara::update::SystemShell::current().revealInFileManager (SKLDPresetFile::ensureDefaultFolder());
    }
    else if (id == updateId)
    {
       #if SKELDER_EDITOR_HAS_UPDATES
        updateChecker.checkNow();
       #endif
    }
    refreshKeys();
}

bool TeskEditor::sizeFits (float s) const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;
    // Screen bounds mean little for an editor that is not showing, so the display at the desktop's
    // origin is tried next and then the primary one. With no display known, sizes stay selectable.
    if (isShowing())
        display = displays.getDisplayForRect (getScreenBounds());
    if (display == nullptr)
        display = displays.getDisplayForRect ({ 0, 0, 1, 1 });
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
        return true;
    return sizeFitsArea (display->userArea, s);
}

juce::PopupMenu TeskEditor::buildSettingsMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (lookAndFeel.get());
    const float cur = canvasScale (getWidth());

    juce::PopupMenu sizes;
    for (float s : windowsize::scales)
    {
        // The window has whole pixels, so its scale can differ slightly from the listed one. The
        // tolerance absorbs that.
        const bool ticked = std::abs (cur - s) < 0.01f;
        // The current size stays enabled even when it does not fit the screen, so the ticked entry
        // is never greyed out.
        sizes.addItem (sizeItemId (s), juce::String (juce::roundToInt (100.0f * s)) + " %", sizeFits (s) || ticked, ticked);
    }
    menu.addSubMenu ("Window size", sizes);

    menu.addSeparator();
    menu.addSectionHeader ("MIDI");
    // Disabled lines are labels. They share the id -1, which chooseSettingsItem() does not handle.
    menu.addItem (-1, "Right-click a control to learn it", false);
    bool anyMapping = false;
    for (auto* param : processor.getParameters())
    {
        // One mapping is enough to enable the clear item, so the search stops at the first.
        int cc = -1, channel = -1;
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
            if (processor.midiLearn.getMappingFor (withId->paramID, cc, channel))
            {
                anyMapping = true;
                break;
            }
    }
    menu.addItem (2, "Clear all MIDI mappings", anyMapping);

    menu.addSeparator();
    // This item carries its own action, so chooseSettingsItem() has no branch for it.
    kelvaranotices::addMenuItem (menu, notices);

    menu.addSeparator();
    menu.addItem (1, "About " + juce::String (skld::info::productName) + ellipsis());
    menu.addItem (-1, "Version " + juce::String (skld::info::version), false);
    return menu;
}

void TeskEditor::showSettingsMenu()
{
    juce::Component::SafePointer<TeskEditor> safe (this);
    buildSettingsMenu().showMenuAsync (menuOptions (settingsKey), [safe] (int id)
    {
        if (safe != nullptr)
            safe->chooseSettingsItem (id);
    });
}

void TeskEditor::chooseSettingsItem (int id)
{
    // Ids 1 and 2 and those from 101 up must match buildSettingsMenu(). 0 from a dismissed menu
    // falls through all the branches.
    if (id == 1)
        showAbout();
    else if (id == 2)
        processor.midiLearn.clearAllMappings();
    else if (id >= 101)
        setScale (scaleForSizeItem (id));
}

void TeskEditor::setScale (float s)
{
    s = juce::jlimit (windowsize::minScale, windowsize::maxScale, s);
    // setSize() leads to resized(), which applies the transform and schedules the saving of the
    // new size. A scale of 1.5 gives 1440 x 900.
    setSize (juce::roundToInt (960.0f * s), juce::roundToInt (600.0f * s));
}

//==============================================================================
void TeskEditor::launchSaveChooser()
{
    auto name = processor.userPresetName;
    // Without a user preset name the current program's name becomes the suggested file name.
    if (name.isEmpty())
        name = processor.getProgramName (processor.getCurrentProgram());
    ChooserRequest request { "Save preset",
                             juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                 | juce::FileBrowserComponent::warnAboutOverwriting,
                             juce::String ("*") + SKLDPresetFile::extension,
                             SKLDPresetFile::ensureDefaultFolder().getChildFile (SKLDPresetFile::suggestedFileName (name)
                                                                                 + SKLDPresetFile::extension) };
    // Capturing this is enough here, because launchChooser() checks its weak pointer before it
    // runs the callback.
    launchChooser (request, [this] (const juce::File& f) { savePresetFile (f); });
}

void TeskEditor::launchLoadChooser()
{
    ChooserRequest request { "Load preset",
                             juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             juce::String ("*") + SKLDPresetFile::extension,
                             SKLDPresetFile::ensureDefaultFolder() };
    launchChooser (request, [this] (const juce::File& f) { loadPresetFile (f); });
}

void TeskEditor::launchChooser (const ChooserRequest& request, std::function<void (const juce::File&)> callback)
{
    // The chooser must stay alive until its callback has run, so it is kept in a member. A
    // previous one is destroyed first, so two dialogs do not overlap.
    pendingChooser.reset();
    pendingChooser = std::make_unique<juce::FileChooser> (request.title, request.initialFile, request.pattern, true, false, nullptr);
    juce::Component::SafePointer<TeskEditor> safe (this);
    pendingChooser->launchAsync (request.flags, [safe, callback] (const juce::FileChooser& chooser)
    {
        const auto file = chooser.getResult();
        // A cancelled dialog yields an empty File.
        if (safe != nullptr && file != juce::File() && callback)
            callback (file);
    });
}

bool TeskEditor::savePresetFile (const juce::File& file)
{
    const auto result = SKLDPresetFile::save (processor, file);
    if (! result.ok && result.exists)
    {
        // The extension rule named another file, which exists: ask before replacing it.
        auto* alert = openAlert ("Replace the preset?",
                                 "\"" + result.file.getFileName() + "\" already exists. Do you want to replace it?");
        alert->addButton ("Replace", 1, juce::KeyPress (juce::KeyPress::returnKey));
        alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        juce::Component::SafePointer<TeskEditor> safe (this);
        // This is the file name that save() settled on, which can differ from the one the user
        // picked.
        const auto target = result.file;
        // The last argument makes the alert delete itself when it closes, so the callback must not
        // use it.
        alert->enterModalState (true, juce::ModalCallbackFunction::create ([safe, target] (int choice)
        {
            if (safe != nullptr && choice == 1)
                safe->saveAfterConfirm (target);
        }), true);
    }
    else if (! result.ok)
    {
        showMessage ("The preset was not saved", result.message);
    }
    refreshKeys();
    // False also covers the case where the question is still open. The actual saving then happens
    // in saveAfterConfirm().
    return result.ok;
}

void TeskEditor::saveAfterConfirm (const juce::File& target)
{
    // The replacement is already agreed, so a failure here is reported and not asked about again.
    const auto result = SKLDPresetFile::save (processor, target);
    if (! result.ok)
        showMessage ("The preset was not saved", result.message);
    refreshKeys();
}

bool TeskEditor::loadPresetFile (const juce::File& file)
{
    const auto result = SKLDPresetFile::load (processor, file);
    if (! result.ok)
        showMessage ("The preset was not loaded", result.message);
    // Runs after a failed load too, so the keys show whatever state the processor is left in.
    refreshKeys();
    return result.ok;
}

// Creates an alert and remembers it weakly. The caller adds the buttons and must enter the modal
// state with deletion on close. An alert still open when the editor closes is deleted by the
// destructor.
juce::AlertWindow* TeskEditor::openAlert (const juce::String& title, const juce::String& message)
{
    auto* alert = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, this);
    alert->setLookAndFeel (lookAndFeel.get());
    // Alerts that have closed leave null entries, which are removed here so the list does not
    // grow.
    openAlerts.removeIf ([] (const auto& p) { return p == nullptr; });
    openAlerts.add (alert);
    return alert;
}

void TeskEditor::showMessage (const juce::String& title, const juce::String& message)
{
    auto* alert = openAlert (title, message);
    // Return and Escape both press the single button, so either key closes the message.
    alert->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    alert->enterModalState (true, nullptr, true);
}

void TeskEditor::showAbout()
{
    showMessage (skld::info::productName,
                 "Version " + juce::String (skld::info::version) + "\n" + skld::info::companyName + "\n"
                     + skld::info::companyWebsite);
}
