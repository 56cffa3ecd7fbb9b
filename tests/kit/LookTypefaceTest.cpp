/*
 * Feeds font bytes to the typeface loader and checks both outcomes: a usable face for the embedded
 * fonts, null for damaged input. Null is an ordinary result here, so the last test goes on to ask
 * a font set holding one for bold text. Nothing is shared between the tests.
 */
#include "LookTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace looktest;

TEST (LookTypeface, EmbeddedFontsLoadUnderTheirResourceNames)
{
    for (const auto* name : { "DMSans-Regular.ttf", "DMSans-Bold.ttf" })
    {
        int size = 0;
        const auto* data = resource (name, size);
        ASSERT_NE (data, nullptr) << name;
        const auto face = tesk::loadTypeface (data, (size_t) size);
        ASSERT_NE (face, nullptr) << name;
        EXPECT_EQ (face->getName(), "DM Sans");
        juce::Path glyph;
        EXPECT_TRUE (face->getOutlineForGlyph ('A', glyph));
        EXPECT_FALSE (glyph.isEmpty());
    }
}

TEST (LookTypeface, BadDataGivesEmptyTypefaceInsteadOfCrashing)
{
    int size = 0;
    const auto* font = reinterpret_cast<const unsigned char*> (resource ("DMSans-Regular.ttf", size));
    ASSERT_NE (font, nullptr);

    std::vector<unsigned char> random (4096);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng (7);
    for (auto& b : random)
        b = (unsigned char) rng();

    // A valid header whose directory points past the end, and a header with a table
    // directory but nothing FreeType accepts behind it.
    std::vector<unsigned char> headerOnly (font, font + 12 + 16 * 4);
    std::vector<unsigned char> headerThenGarbage (font, font + size);
    // Keeps the first 332 bytes, 12 of header and room for 20 directory records of 16 bytes, and
    // overwrites the rest.
    std::fill (headerThenGarbage.begin() + 12 + 16 * 20, headerThenGarbage.end(), (unsigned char) 0xa5);

    struct Case { const char* what; const void* data; size_t size; };
    // The sizes sit on the edges: 11 is one byte less than the 12-byte header, and the null case
    // claims 100 bytes so that size alone cannot reject it.
    const Case cases[] = {
        { "null", nullptr, 100 },
        { "empty", font, 0 },
        { "tiny", font, 11 },
        { "truncated half", font, (size_t) size / 2 },
        { "truncated by one", font, (size_t) size - 1 },
        { "random", random.data(), random.size() },
        { "header only", headerOnly.data(), headerOnly.size() },
        { "header then garbage", headerThenGarbage.data(), headerThenGarbage.size() },
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE (tesk::isUsableFontData (c.data, c.size)) << c.what;
        EXPECT_EQ (tesk::loadTypeface (c.data, c.size), nullptr) << c.what;
    }
}

TEST (LookTypeface, FontsWithABadTypefaceStillDraw)
{
    tesk::Fonts fonts;
    fonts.bold = tesk::loadTypeface ("nonsense", 8);
    EXPECT_EQ (fonts.bold, nullptr);
    const auto font = fonts.get (true, 14.0f, 0.0f);
    EXPECT_TRUE (font.isBold());
    EXPECT_GT (font.getStringWidthFloat ("ENGAGE"), 10.0f);
}
