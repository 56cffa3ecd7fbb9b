#pragma once

#include "kit/LookPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tesk
{
// Draws one header icon, designed on an 18-unit grid, fitted into `area`.
void drawIcon (juce::Graphics& g, Icon icon, juce::Rectangle<float> area, juce::Colour colour);

// A small dark header key showing an icon or a short caption; white while `lit`.
class DarkKey : public juce::Button
{
public:
    DarkKey (const Fonts& fonts, const juce::String& name, Icon icon, const juce::String& caption);
    ~DarkKey() override;

    bool lit = false;

    Layout layout() const;

private:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    const Fonts& fonts;
    Icon icon;
    juce::String caption;
};

// The wide header field with the preset's name and its kind tag.
class PresetField : public juce::Button
{
public:
    explicit PresetField (const Fonts& fonts);
    ~PresetField() override;

    Layout layout() const;

private:
    const Fonts& fonts;

public:
    juce::String presetName;
    juce::String tag;

private:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

// Sets up a look button: hand cursor, accessible title, never takes keyboard focus.
void setUpLookButton (juce::Button& button, const juce::String& title);
} // namespace tesk
