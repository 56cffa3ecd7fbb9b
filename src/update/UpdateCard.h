#pragma once

#include "kit/OverlayFocus.h"
#include "update/UpdateChecker.h"

namespace kelvara::update
{
    /** The modal card over the whole host: dims it and shows the checker's state in a
        rounded card with a title, a body, the release notes, a progress bar and up to two
        buttons. Hidden, not destroyed, when closed. */
    class UpdateChecker::Overlay : public juce::Component
    {
    public:
        /** The progress bar: a fraction 0..1, or a moving pattern for a negative value. */
        class Bar : public juce::Component, private juce::Timer
        {
        public:
            Bar();
            ~Bar() override;

            void paint (juce::Graphics&) override;
            void resized() override;

            /** The bar's text: the rounded percentage, empty while indeterminate. */
            static juce::String textFor (double value);

            using juce::Timer::isTimerRunning;

            double value = 0.0;

        private:
            void timerCallback() override;

            double shown = 0.0;   // the value the hidden bar draws
            juce::ProgressBar bar { shown };
        };

        explicit Overlay (UpdateChecker& owner);
        ~Overlay() override;

        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void resized() override;

        void configure();
        void refreshProgress();

        UpdateChecker& owner;
        juce::Label title, body, progressLine;
        juce::TextEditor notes;
        Bar bar;
        juce::TextButton primary, secondary;
        juce::Rectangle<int> card;

        static constexpr int maxWidth = 492;
        static constexpr int margin = 22;

    private:
        static int neededHeight (const juce::Label& label, int width);

        // The focus stays on the primary button, or on the card when it has none.
        tesk::OverlayFocus focusKeeper { *this, [this]() -> juce::Component&
                                         { return primary.isVisible() ? static_cast<juce::Component&> (primary) : *this; } };

        JUCE_DECLARE_NON_COPYABLE (Overlay)
    };
}
