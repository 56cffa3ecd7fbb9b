/*
 * Pins down the shared palette, the font lookup with its fallbacks, and the drawing of laid-out
 * text. The palette tests compare exact values and object identity, the font tests compare the
 * Font returned by get with the typefaces held in a Fonts object, and the layout test paints into
 * small transparent images and inspects the pixels. The embedded typefaces come from dmSans, which
 * loads them once and shares them between tests.
 */
#include "LookTestSupport.h"

#include <gtest/gtest.h>

#include <future>

using namespace looktest;

TEST (LookPalette, EntriesInOrder)
{
    // Callers pick colours by index, so order matters as much as value. Entries 0 and 6 are both
    // opaque black, so swapping those two would go unnoticed.
    const juce::uint32 expected[] = { 0xff000000, 0xff1b1b1d, 0xff2a2a2e, 0xff2e2e33,
                                      0xfff4f4f4, 0xffa9abb0, 0xff000000, 0xffff3d4a,
                                      0xffffb020, 0xff121214, 0xff34353a, 0xff2a2b30 };
    // Stops the test on a size mismatch, so the loop can't read past the end of expected.
    ASSERT_EQ (tesk::Palette::size, std::size (expected));
    for (size_t i = 0; i < tesk::Palette::size; ++i)
        EXPECT_EQ (tesk::palette()[i].getARGB(), expected[i]) << "entry " << i;
}

TEST (LookPalette, OneSharedObjectWhoeverCallsFirst)
{
    // launch::async forces a second thread, so either thread may make the first call; get waits
    // for the other one before the addresses are compared.
    auto other = std::async (std::launch::async, [] { return &tesk::palette(); });
    const auto* here = &tesk::palette();
    EXPECT_EQ (here, other.get());
}

TEST (LookFonts, EmbeddedTypefacesAreUsed)
{
    const auto& fonts = dmSans();
    // Asserts rather than expects, because a null typeface would be dereferenced just below.
    ASSERT_NE (fonts.regular, nullptr);
    ASSERT_NE (fonts.bold, nullptr);
    EXPECT_EQ (fonts.regular->getName(), "DM Sans");

    const auto regular = fonts.get (false, 13.0f, 0.0f);
    // Compares typeface objects, not names, so an installed font that is also called DM Sans would
    // not pass.
    EXPECT_EQ (regular.getTypefacePtr(), fonts.regular);
    EXPECT_FLOAT_EQ (regular.getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (regular.getExtraKerningFactor(), 0.0f);

    const auto bold = fonts.get (true, 11.0f, 0.16f);
    EXPECT_EQ (bold.getTypefacePtr(), fonts.bold);
    EXPECT_FLOAT_EQ (bold.getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (bold.getExtraKerningFactor(), 0.16f);
}

TEST (LookFonts, MissingTypefaceFallsBackToDefaultSansOfSameWeight)
{
    // Both typefaces start out null here, so weight, height and tracking have to survive the
    // fallback by themselves.
    const tesk::Fonts none;
    const auto bold = none.get (true, 12.0f, 0.06f);
    EXPECT_EQ (bold.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_TRUE (bold.isBold());
    EXPECT_FLOAT_EQ (bold.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (bold.getExtraKerningFactor(), 0.06f);

    const auto plain = none.get (false, 10.0f, -0.1f);
    EXPECT_FALSE (plain.isBold());
    EXPECT_FLOAT_EQ (plain.getExtraKerningFactor(), -0.1f);

    // Only one typeface present: the other weight still falls back.
    tesk::Fonts half;
    half.regular = dmSans().regular;
    EXPECT_EQ (half.get (false, 10.0f, 0.0f).getTypefacePtr(), dmSans().regular);
    EXPECT_EQ (half.get (true, 10.0f, 0.0f).getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
}

TEST (LookFonts, NamelessTypefaceCountsAsMissing)
{
    tesk::Fonts fonts;
    // A fresh CustomTypeface is a non-null pointer with an empty name, so a null check alone would
    // not lead to the fallback expected here.
    fonts.bold = new juce::CustomTypeface();
    ASSERT_TRUE (fonts.bold->getName().isEmpty());
    const auto font = fonts.get (true, 12.0f, 0.0f);
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_TRUE (font.isBold());
}

TEST (LookFonts, NanTrackingCountsAsNonZero)
{
    // NaN compares unequal to zero, so the tracking is still applied. The check needs isnan
    // because NaN does not even equal itself.
    const auto font = tesk::Fonts().get (false, 10.0f, std::nanf (""));
    EXPECT_TRUE (std::isnan (font.getExtraKerningFactor()));
}

TEST (LookFonts, CopiesShareTypefaces)
{
    const tesk::Fonts copy = dmSans();
    EXPECT_EQ (copy.regular.get(), dmSans().regular.get());
    EXPECT_EQ (copy.bold.get(), dmSans().bold.get());
}

TEST (LookLayout, TextsPaintInTheirInkAndShapesNever)
{
    // Starts fully transparent, so any alpha above zero means something was painted.
    juce::Image image (juce::Image::ARGB, 60, 20, true);
    tesk::Layout layout;
    layout.shapes.add ({ { 0, 0, 60, 20 }, false });
    {
        juce::Graphics g (image);
        tesk::drawTexts (g, layout);
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);

    layout.texts.add ({ "WWW", dmSans().get (true, 18.0f, 0.0f), { 0, 0, 60, 20 },
                        juce::Justification::centred, juce::Colours::red, false });
    {
        juce::Graphics g (image);
        tesk::drawTexts (g, layout);
    }
    int red = 0;
    // near ignores alpha, so the second condition leaves out faint antialiased edges and counts
    // only solid ink. More than 20 of the 1200 pixels must qualify.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            if (near (image.getPixelAt (x, y), juce::Colours::red, 8) && image.getPixelAt (x, y).getAlpha() > 200)
                ++red;
    EXPECT_GT (red, 20);

    juce::Image overridden (juce::Image::ARGB, 60, 20, true);
    {
        juce::Graphics g (overridden);
        // The extra colour replaces the text's own red. Lime has no red in it, so a red value
        // above 100 would mean the original ink came through.
        tesk::drawTexts (g, layout, juce::Colours::lime);
    }
    bool anyRed = false;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            anyRed = anyRed || (overridden.getPixelAt (x, y).getRed() > 100);
    EXPECT_FALSE (anyRed);
}
