#pragma once

#include "editor/SceneArt.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace tesk
{
struct Fonts;
struct Layout;
}

namespace motion
{
constexpr int levelSteps = 8;
constexpr int beamFrameCount = 18;

// Inputs the editor's tick derives from its decayed levels (linear magnitudes).
// Siren view: -48 dB .. -12 dB over the eight lit steps.
float sirenViewLevel (float sirenLevel);
// Logo: -42 dB .. -6 dB over the eight glow steps.
float logoViewLevel (float outLevel);
// round(8 v), ties to even.
int stepFor (float viewLevel);
// -1 with the gate closed, else the frame at two beam cycles per second of gate time.
int beamFrameFor (bool gateOpen, double beamSeconds);

// The speaker stack and its lamp: lit in eight steps with the siren's level, with two
// rotating beams while the siren sounds. Every state is a cached image at the device's
// pixel scale; a paint is one blit.
class SubjectView : public juce::Component
{
public:
    explicit SubjectView (SceneArt& art);
    ~SubjectView() override;

    void paint (juce::Graphics& g) override;

    juce::Image compose (float scale, float litAmount, int beamFrame);
    void buildLitLayer (float scale);
    void drawBeams (juce::Graphics& g, int frame) const;

    // Frames start on the pixel grid of the scene around the view: at a scale that puts
    // the view's corner between device pixels, the frame starts at the pixel edge before
    // it (a canvas point) and is a pixel wider or taller, so the pictures line up.
    juce::Point<float> frameOrigin (float scale) const;
    juce::Point<int> frameSize (float scale) const;

    SceneArt& art;
    float level = 0.0f;
    int litStep = 0;
    int beamFrame = -1;
    juce::Image litLayer;
    std::array<juce::Image, 9> levelFrames;
    std::array<juce::Image, beamFrameCount> beamFrames;
    float cachedScale = -1.0f;
    juce::Rectangle<int> cachedBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SubjectView)
};

// The brand name as an embossed outline with the siren dome and rays, a red glow that
// follows the output level in eight steps, and the subtitle line.
class LogoView : public juce::Component
{
public:
    LogoView (SceneArt& art, const tesk::Fonts& fonts, const juce::String& subtitle);
    ~LogoView() override;

    void paint (juce::Graphics& g) override;

    tesk::Layout layout() const;
    void build (float scale);
    juce::Image silhouetteGlow (float scale, juce::Point<float> offset, int width, int height) const;
    void drawLetters (juce::Graphics& g, juce::Point<float> offset) const;

    // Opacity of the glow layer at a glow step.
    static float glowOpacity (int step);

    SceneArt& art;
    const tesk::Fonts& fonts;
    juce::String subtitle;
    juce::Path letters, silhouette, rays;
    juce::Image base, glow, lettersLayer;
    std::array<juce::Image, 9> glowFrames;
    float cachedScale = -1.0f;
    float level = 0.0f;
    int glowStep = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogoView)
};
} // namespace motion
