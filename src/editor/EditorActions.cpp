/*
 * Turns editor input into parameter writes, preset changes and MIDI-learn steps on the processor,
 * and holds the arithmetic for scales, menu ids and frame timing. Parameter writes look the id up
 * first and then run inside a change gesture, which hosts and the undo history listen for. The
 * menus hand out ids that must be mapped back: those of learnMenuFor go to learnChosen, and those
 * of sizeItemId to scaleForSizeItem. FireHold alone keeps state between calls; the learn target
 * belongs to the caller and is passed in each time.
 */
#include "editor/EditorActions.h"

#include "core/PluginProcessor.h"
#include "core/PresetFile.h"
#include "core/Presets.h"

#include <cmath>

namespace skld::editing
{
    namespace
    {
        juce::RangedAudioParameter* find (SKLDProcessor& p, const char* id)
        {
            return p.apvts.getParameter (id);
        }

        void writeNormalised (juce::RangedAudioParameter& param, float normalised)
        {
            // Begin has to precede the write, so that a gesture listener can still read the old
            // value.
            param.beginChangeGesture();
            param.setValueNotifyingHost (normalised);
            param.endChangeGesture();
        }
    }

    float canvasScale (int width)
    {
        return (float) width / (float) canvasWidth;
    }

    float lookScale (float canvas)
    {
        // A 480 px window gives canvas 0.5 and is raised to 0.75; 1200 px gives 1.25 and passes
        // unchanged; 1920 px gives 2 and is held at 1.5.
        return canvas < 0.75f ? 0.75f : juce::jmin (canvas, 1.5f);
    }

    bool setParam (SKLDProcessor& p, const char* id, float value)
    {
        auto* param = find (p, id);
        if (param == nullptr)
            return false;
        writeNormalised (*param, param->convertTo0to1 (value));
        return true;
    }

    bool toggle (SKLDProcessor& p, const char* id)
    {
        auto* param = find (p, id);
        if (param == nullptr)
            return false;
        // Exactly 0.5 counts as on and so flips to 0.
        writeNormalised (*param, param->getValue() < 0.5f ? 1.0f : 0.0f);
        return true;
    }

    void FireHold::press (SKLDProcessor& p)
    {
        auto* fire = find (p, "fire");
        if (fire == nullptr)
            return;

        if (p.readSettings().latch)
        {
            // With latch on, a press is a complete gesture and leaves `open` alone, so the release
            // after it does nothing unless an earlier hold is still open.
            writeNormalised (*fire, fire->getValue() > 0.5f ? 0.0f : 1.0f);
            return;
        }
        if (open) // a press without its release: close the old gesture first
            fire->endChangeGesture();
        fire->beginChangeGesture();
        fire->setValueNotifyingHost (1.0f);
        open = true;
    }

    void FireHold::release (SKLDProcessor& p)
    {
        if (! open)
            return;
        // Cleared first, so a second release, even one reached from a listener during the write
        // below, stops at the check above.
        open = false;
        if (auto* fire = find (p, "fire"))
        {
            fire->setValueNotifyingHost (0.0f);
            fire->endChangeGesture();
        }
    }

    void latchClicked (SKLDProcessor& p, bool fireHeld)
    {
        auto* latch = find (p, "latch");
        if (latch == nullptr)
            return;
        // Read before the toggle changes it: only a click from on to off may stop FIRE.
        const bool wasOn = latch->getValue() >= 0.5f;
        toggle (p, "latch");
        if (wasOn && ! fireHeld)
            if (auto* fire = find (p, "fire"); fire != nullptr && fire->getValue() > 0.5f)
                writeNormalised (*fire, 0.0f);
    }

    void stepPreset (SKLDProcessor& p, int d)
    {
        const auto& order = SKLDPresets::menuOrder();
        const int n = (int) order.size();
        if (n == 0)
            return;

        int target;
        if (p.userPresetName.isNotEmpty())
        {
            // A loaded file has no place in the factory order, so stepping enters it at one end.
            target = d > 0 ? order.front() : order.back();
        }
        else
        {
            // Stays 0 when the current program is not in the order, so stepping then counts from
            // the first entry.
            int pos = 0;
            for (int i = 0; i < n; ++i)
                if (order[(size_t) i] == p.getCurrentProgram())
                    pos = i;
            // The remainder of a negative number is negative in C++, hence the added n: with n =
            // 5, pos = 0 and d = -1 the steps are -1, 4, 4, the last entry.
            target = order[(size_t) (((pos + d) % n + n) % n)];
        }
        p.setCurrentProgram (target);
    }

    juce::PopupMenu learnMenuFor (SKLDProcessor& p, const juce::String& id, const juce::String& learnTarget)
    {
        juce::PopupMenu menu;
        auto* param = p.apvts.getParameter (id);
        if (param == nullptr)
            return menu;

        menu.addSectionHeader (param->getName (32));
        if (learnTarget == id)
            menu.addItem (4, "Cancel MIDI Learn");
        else
            menu.addItem (1, "MIDI Learn");

        // Filled in by getMappingFor and read only when it reports a mapping.
        int cc = -1, channel = -1;
        if (p.midiLearn.getMappingFor (id, cc, channel))
            menu.addItem (2, "Forget CC " + juce::String (cc) + " (channel " + juce::String (channel) + ")");
        else
            menu.addItem (2, "No MIDI controller mapped", false);
        menu.addSeparator();
        menu.addItem (3, "Clear all MIDI mappings");
        return menu;
    }

    void learnChosen (SKLDProcessor& p, const juce::String& id, int result, juce::String& learnTarget)
    {
        auto& learn = p.midiLearn;
        // A dismissed menu returns 0 and lands in default, leaving learn state and mappings as
        // they were.
        switch (result)
        {
            case 1:
                if (id.isNotEmpty())
                {
                    // Set before listening starts, because learnStateChanged needs a target once a
                    // controller is heard.
                    learnTarget = id;
                    learn.startLearn();
                }
                break;
            case 2:
                if (id.isNotEmpty())
                    learn.removeMapping (id);
                break;
            case 3:
                learn.clearAllMappings();
                break;
            case 4:
                // Cleared whatever the manager's state, so a target cannot outlive a learn that
                // has already ended.
                learnTarget.clear();
                if (learn.getState() != MidiLearnManager::State::idle)
                    learn.cancel();
                break;
            default:
                break;
        }
    }

    void learnStateChanged (SKLDProcessor& p, juce::String& learnTarget)
    {
        using State = MidiLearnManager::State;
        switch (p.midiLearn.getState())
        {
            case State::idle:     learnTarget.clear(); break;
            case State::listening: break;
            case State::heard:
                // A controller heard without a target has no parameter to go to, so that learn is
                // cancelled.
                if (learnTarget.isNotEmpty())
                    p.midiLearn.completeLearn (learnTarget);
                else
                    p.midiLearn.cancel();
                break;
            case State::assigned: learnTarget.clear(); break;
        }
    }

    Shortcut shortcutFor (const juce::KeyPress& key)
    {
        const auto mods = key.getModifiers();
        if (! mods.isCommandDown())
            return Shortcut::none;
        // Clearing bit 0x20 folds lower-case letters onto upper case: 'z' (0x7A) becomes 'Z'
        // (0x5A).
        const int code = key.getKeyCode() & ~0x20;
        // Shift+Z must be tested before the plain Z below, which does not look at Shift.
        if (code == 'Y' || (code == 'Z' && mods.isShiftDown()))
            return Shortcut::redo;
        if (code == 'Z')
            return Shortcut::undo;
        return Shortcut::none;
    }

    juce::Array<juce::File> savedPresetFiles()
    {
        auto files = SKLDPresetFile::defaultFolder().findChildFiles (juce::File::findFiles, false,
                                                                     juce::String ("*") + SKLDPresetFile::extension,
                                                                     juce::File::FollowSymlinks::yes);
        // Natural order puts "Take 2" before "Take 10". Sorting comes before the cut, so the files
        // kept are the first ones in this order.
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFileName().compareNatural (b.getFileName(), false) < 0;
        });
        // The highest file id is then 10000 + 9999 = 19999, below resetId, so no file can be taken
        // for an action.
        if (files.size() > maxListedFiles)
            files.removeRange (maxListedFiles, files.size() - maxListedFiles);
        return files;
    }

    juce::PopupMenu buildMainMenu (SKLDProcessor& p, bool full, juce::Array<juce::File>& files, bool withUpdates)
    {
        juce::PopupMenu menu;
        const bool factoryCurrent = p.userPresetName.isEmpty();
        const int current = p.getCurrentProgram();

        juce::StringArray categories;
        std::vector<juce::PopupMenu> submenus;
        const auto& presets = SKLDPresets::all();
        // Item ids are the preset index plus 1, because 0 is what a dismissed menu returns.
        for (int i = 0; i < (int) presets.size(); ++i)
        {
            const auto& preset = presets[(size_t) i];
            const juce::String name (juce::CharPointer_UTF8 (preset.name));
            const bool ticked = factoryCurrent && i == current;
            const auto category = SKLDPresets::categoryOf (preset);
            if (category.isEmpty())
            {
                menu.addItem (i + 1, name, true, ticked);
                continue;
            }
            // `categories` and `submenus` grow together, so one index serves both; categories
            // appear in the order of their first preset.
            int c = categories.indexOf (category);
            if (c < 0)
            {
                categories.add (category);
                submenus.emplace_back();
                c = categories.size() - 1;
            }
            // Shows only what follows the first " / ": "A / B" is listed as "B". A categorised
            // name needs that separator, or its item text would be empty.
            submenus[(size_t) c].addItem (i + 1, name.fromFirstOccurrenceOf (" / ", false, false), true, ticked);
        }

        menu.addSeparator();
        // Submenus are attached once filled: addSubMenu takes its menu by value, so items added
        // later would not show.
        for (int c = 0; c < categories.size(); ++c)
            menu.addSubMenu (categories[c], submenus[(size_t) c]);

        // The caller's list is replaced in menu order, so a chosen id minus firstFileId is the
        // index into it.
        files = savedPresetFiles();
        juce::PopupMenu user;
        for (int i = 0; i < files.size(); ++i)
        {
            const auto name = files[i].getFileNameWithoutExtension();
            user.addItem (firstFileId + i, name, true, name == p.userPresetName);
        }
        if (files.isEmpty())
            user.addItem (-1, "No saved presets yet", false, false);
        menu.addSeparator();
        menu.addSubMenu ("User", user);

        if (full)
        {
            const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
            menu.addSeparator();
            menu.addItem (resetId, "Reset to default");
            menu.addItem (saveId, "Save preset" + ellipsis);
            menu.addItem (loadId, "Load preset" + ellipsis);
            menu.addItem (folderId, "Open presets folder");
            if (withUpdates)
            {
                menu.addSeparator();
                menu.addItem (updateId, "Check for updates" + ellipsis);
            }
        }
        return menu;
    }

    int sizeItemId (float scale)
    {
        // 1.25 becomes 225, and scaleForSizeItem turns 225 back into 1.25.
        return juce::roundToInt (100.0f * scale) + 100;
    }

    float scaleForSizeItem (int id)
    {
        // The 0 of a dismissed menu would also come out as 0.75, so it has to be sorted out before
        // this call.
        return juce::jlimit (0.75f, 2.0f, (float) (id - 100) / 100.0f);
    }

    bool sizeFitsArea (juce::Rectangle<int> userArea, float scale)
    {
        // The title bar's 32 is not scaled: at 1.25 the area must be at least 1200 wide and 750 +
        // 32 = 782 high.
        return (float) userArea.getWidth() >= (float) canvasWidth * scale
            && (float) userArea.getHeight() >= (float) canvasHeight * scale + 32.0f;
    }

    int framePeriodMs (bool idle, double physicalScale)
    {
        // A scale of exactly 1.5 still gets 30 frames. Integer division makes the periods 250, 66
        // and 33 ms.
        const int fps = idle ? 4 : (physicalScale > 1.5 ? 15 : 30);
        return 1000 / fps;
    }

    float finitePeak (float v)
    {
        return std::isfinite (v) ? v : 0.0f;
    }
}
