#pragma once

#include "core/PluginProcessor.h"
#include "editor/EditorActions.h"
#include "editor/MotionViews.h"
#include "editor/NoticesOverlay.h"
#include "editor/SceneArt.h"
#include "kit/EngageKey.h"
#include "kit/HeaderKeys.h"
#include "kit/KitDraw.h"
#include "kit/LedMeter.h"
#include "kit/LookAndFeel.h"
#include "kit/LookPalette.h"
#include "kit/ProductControls.h"

#if __has_include("update/UpdateChecker.h")
 #include "update/UpdateChecker.h"
 #define SKELDER_EDITOR_HAS_UPDATES 1
#else
 #define SKELDER_EDITOR_HAS_UPDATES 0
#endif

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The plug-in window: the whole panel on a 960 x 600 canvas scaled to the window, every
// control bound to its parameter, the animation tick, the menus and the dialogs.
class TeskEditor : public juce::AudioProcessorEditor,
                   private juce::Timer,
                   private juce::AudioProcessorParameter::Listener
{
public:
    explicit TeskEditor (SKLDProcessor&);
    ~TeskEditor() override;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // The panel at canvas size, scaled by a transform.
    class Content : public juce::Component
    {
    public:
        explicit Content (TeskEditor& owner);
        void paint (juce::Graphics&) override;
        tesk::Layout layout() const;

        TeskEditor& owner;
        motion::SubjectView subject;
        motion::LogoView logo;
    };

    // Saves the window scale half a second after the last resize.
    struct SaveSize : juce::Timer
    {
        void timerCallback() override
        {
            stopTimer();
            if (callback)
                callback();
        }

        std::function<void()> callback;
        bool armed = false;
    };

    struct ChooserRequest
    {
        juce::String title;
        int flags = 0;
        juce::String pattern;
        juce::File initialFile;
    };

    static constexpr auto finish = teskkit::pearl;

    // Actions (also what the tests drive).
    void headerKeyClicked (const juce::String& name);
    void showLearnMenu (const juce::String& id);
    juce::PopupMenu learnMenuFor (const juce::String& id) const;
    void learnChosen (const juce::String& id, int result);
    void learnStateChanged();

    void showPresetMenu (bool full, juce::Component& anchor);
    juce::PopupMenu buildMainMenu (bool full);
    void chooseMainItem (int id);
    void showSettingsMenu();
    juce::PopupMenu buildSettingsMenu();
    void chooseSettingsItem (int id);
    juce::PopupMenu::Options menuOptions (juce::Component& anchor) const;
    void launchSaveChooser();
    void launchLoadChooser();
    void launchChooser (const ChooserRequest&, std::function<void (const juce::File&)>);
    bool savePresetFile (const juce::File&);
    bool loadPresetFile (const juce::File&);
    void showMessage (const juce::String& title, const juce::String& message);
    void showAbout();
    bool sizeFits (float s) const;
    void setScale (float s);

    void setParam (const char* id, float value);
    void attachSpeed (bool sync);
    skldkit::RoomKnob* knobFor (const juce::String& id) const;
    std::array<skldkit::RoomKnob*, 6> knobs() const;
    void refreshKeys();
    void updateTimer();
    static const char* resource (const char* name, int& size);

    // Runs the animation tick n times as if the window were showing (offline pictures).
    void advanceAnimation (int ticks);

    // Address of the manual page on the maker's web site.
    static juce::String helpAddress();

private:
    friend struct TeskEditorTestAccess;

    void timerCallback() override;
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}

    void makeKnob (std::unique_ptr<skldkit::RoomKnob>& slot, const char* id, teskkit::KnobSize size,
                   const juce::String& label, float diameter, juce::Point<int> centre, const juce::String& tooltip);
    void fireHeld (bool down);
    void latchClicked();
    void saveAfterConfirm (const juce::File& target);
    juce::AlertWindow* openAlert (const juce::String& title, const juce::String& message);
    bool speedGestureOpen() const;

public:
    SKLDProcessor& processor;
    tesk::Fonts fonts;
    teskkit::KitFonts kitFonts;
    std::unique_ptr<tesk::LookAndFeel> lookAndFeel;
    juce::Image wordmark;
    SceneArt sceneArt;
    Content content;
    std::unique_ptr<skldkit::RoomKnob> pitchKnob, speedKnob, sweepKnob, echoKnob, springKnob, mixKnob;
    std::vector<std::unique_ptr<juce::SliderParameterAttachment>> attachments;
    std::unique_ptr<juce::SliderParameterAttachment> speedAttachment;
    juce::String speedParamId;
    std::unique_ptr<skldkit::ChoiceKeys> shapeKeys, echoTimeKeys;
    tesk::DarkKey menuKey, saveKey, previousKey, nextKey, aKey, bKey, copyKey, undoKey, redoKey, settingsKey, helpKey;
    tesk::PresetField presetField;
    tesk::LedMeter inMeter, outMeter;
    tesk::EngageKey engageKey;
    skldkit::FootKey syncKey, latchKey;
    skldkit::HoldKey fireKey;
    juce::TooltipWindow tooltipWindow;
    juce::RangedAudioParameter* bypassParam = nullptr;
    std::atomic<bool> paramsDirty { true };
    double lastBpm = 0.0;
    bool lastNoteActive = false;
    float lastPitchHz = 0.0f;
    juce::String learnTarget;
    double lastTickMs = 0.0, idleSeconds = 0.0;
    bool idle = false;
    float outLevel = 0.0f, sirenLevel = 0.0f;
    double beamSeconds = 0.0;
    juce::uint32 tickCount = 0;
    float meterHold[4] {};
    double meterSeconds = 0.0;
    SaveSize saveSize;
    kelvaranotices::Overlay notices;
   #if SKELDER_EDITOR_HAS_UPDATES
    kelvara::update::UpdateChecker updateChecker;
   #endif
    std::unique_ptr<juce::FileChooser> pendingChooser;
    juce::Array<juce::File> userPresetFiles;

private:
    // The FIRE key's open gesture, remembered from the press.
    skld::editing::FireHold fireHold;
    // A SYNC change seen while the speed knob was in a gesture: re-attach once it ends.
    bool speedReattachPending = false;
    // Alert windows delete themselves but keep this editor's look-and-feel and a pointer to
    // it: the ones still open are closed with the editor.
    juce::Array<juce::Component::SafePointer<juce::AlertWindow>> openAlerts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TeskEditor)
};
