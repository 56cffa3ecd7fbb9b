#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SKLDProcessor;

// What the editor's keys, menus and shortcuts do to the processor, kept apart from the
// components so each rule can be driven directly. Message thread only.
namespace skld::editing
{
    // Base canvas of the editor and its scale rules. Every scale is computed in floating
    // point: integer division would make 1200 px scale by 1.
    inline constexpr int canvasWidth = 960;
    inline constexpr int canvasHeight = 600;

    float canvasScale (int width);       // width / 960
    float lookScale (float canvas);      // clamp(canvas, 0.75, 1.5)

    // One host gesture around one write of a plain value; false when the id is unknown.
    bool setParam (SKLDProcessor&, const char* id, float value);

    // Flips a switch parameter inside one gesture; false when the id is unknown.
    bool toggle (SKLDProcessor&, const char* id);

    // The FIRE key's press and release. Whether a release closes a gesture is decided at
    // the press: LATCH may change while the key is held (automation, a learnt controller,
    // undo), and deciding again at release would leave a gesture open or end one that was
    // never begun.
    class FireHold
    {
    public:
        void press (SKLDProcessor&);
        void release (SKLDProcessor&);
        bool gestureOpen() const noexcept { return open; }

    private:
        bool open = false;
    };

    // LATCH click: toggles "latch"; switching it off stops a latched siren unless the FIRE
    // key is being held.
    void latchClicked (SKLDProcessor&, bool fireHeld);

    // Preset stepping by d (-1 or +1) through the factory menu order, wrapping; from a
    // loaded preset file to the first (d > 0) or last entry.
    void stepPreset (SKLDProcessor&, int d);

    // MIDI-learn menu of one parameter: empty for an unknown id.
    juce::PopupMenu learnMenuFor (SKLDProcessor&, const juce::String& id, const juce::String& learnTarget);
    void learnChosen (SKLDProcessor&, const juce::String& id, int result, juce::String& learnTarget);
    void learnStateChanged (SKLDProcessor&, juce::String& learnTarget);

    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo (command is Ctrl outside macOS).
    enum class Shortcut { none, undo, redo };
    Shortcut shortcutFor (const juce::KeyPress&);

    // Main-menu ids.
    inline constexpr int firstFileId = 10000;
    inline constexpr int maxListedFiles = 10000; // ids from 20001 on are the actions
    inline constexpr int resetId = 20001, saveId = 20002, loadId = 20003, folderId = 20004, updateId = 20005;

    // The saved preset files of the presets folder, natural order, case-insensitive, at
    // most maxListedFiles.
    juce::Array<juce::File> savedPresetFiles();

    // The factory presets by category, the saved files (which replace `files`) and, when
    // full, the actions. `withUpdates` leaves the update item out when false.
    juce::PopupMenu buildMainMenu (SKLDProcessor&, bool full, juce::Array<juce::File>& files, bool withUpdates = true);

    // Window-size menu ids: round(100 s) + 100.
    int sizeItemId (float scale);
    float scaleForSizeItem (int id); // clamp((id - 100) / 100, 0.75, 2) in floating point

    // Whether a window at this scale fits a display with this user area: 960 s wide and
    // 600 s high plus 32 for a title bar.
    bool sizeFitsArea (juce::Rectangle<int> userArea, float scale);

    // Animation timer period: 4 frames per second when idle, 15 on a window whose
    // physical scale exceeds 1.5, else 30.
    int framePeriodMs (bool idle, double physicalScale);
    float finitePeak (float v);                      // a non-finite peak counts as 0
}
