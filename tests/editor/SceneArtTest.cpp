/*
 * Checks the pictures built into the binary and how SceneArt draws them. The SceneResources tests
 * look at the stored images: their order, sizes, colours, and agreement with what the generator
 * tool paints now. The SceneArt tests start from a new object, in places replace its pictures or
 * shades, and read pixels back from drawScene(), imageFor() or litCrop(). SceneArt keeps one
 * scaled copy between calls, so the order of scales within a test matters. The scene lies 40
 * canvas units below the top, so canvas y is picture y plus 40.
 */
#include "SceneTestSupport.h"
#include "support/ChildRun.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

using scenetest::compare;

namespace
{
// The expected pixel size of a stored picture; the 2x files are exactly twice the 1x ones.
struct Picture
{
    const char* name;
    int width, height;
};
const Picture pictures[] = { { "siren-lit@1x.jpg", 960, 504 }, { "siren-lit@2x.jpg", 1920, 1008 },
                             { "siren@1x.jpg", 960, 504 },     { "siren@2x.jpg", 1920, 1008 } };

// Searches by original file name rather than by the identifier BinaryData derives from it. Gives
// -1 when the name is absent.
int tableIndex (const char* name)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (juce::String (BinaryData::originalFilenames[i]) == name)
            return i;
    return -1;
}

// Red must be bright and more than twice both other channels: (210, 100, 90) passes, (210, 105,
// 90) does not, as 210 is not above 210.
bool isRed (juce::Colour c) { return c.getRed() > 200 && c.getRed() > 2 * c.getGreen() && c.getRed() > 2 * c.getBlue(); }
} // namespace

TEST (SceneResources, TableHoldsTheEntriesInOrder)
{
    const char* order[] = { "siren-lit@1x.jpg", "siren-lit@2x.jpg", "siren@1x.jpg", "siren@2x.jpg",
                            "DMSans-Regular.ttf", "DMSans-Bold.ttf", "kelvara-wordmark-white.png" };
    // Starts below the first valid index so that entry 0 is accepted. Only the relative order is
    // checked; other entries may lie between these.
    int previous = -1;
    for (const auto* name : order)
    {
        const int index = tableIndex (name);
        ASSERT_GE (index, 0) << name;
        EXPECT_GT (index, previous) << name << " out of order";
        previous = index;
    }
}

TEST (SceneResources, PicturesDecodeAtTheirSizes)
{
    for (const auto& p : pictures)
    {
        const auto image = SceneArt::image (p.name);
        ASSERT_TRUE (image.isValid()) << p.name;
        EXPECT_EQ (image.getWidth(), p.width) << p.name;
        EXPECT_EQ (image.getHeight(), p.height) << p.name;
    }
    // An unknown name gives an invalid image, which callers can test for.
    EXPECT_FALSE (SceneArt::image ("siren@3x.jpg").isValid());
}

TEST (SceneResources, LitAndPlainDifferOnlyWhereTheBeaconReaches)
{
    for (const int density : { 1, 2 })
    {
        const auto lit = SceneArt::image (density == 1 ? "siren-lit@1x.jpg" : "siren-lit@2x.jpg");
        const auto plain = SceneArt::image (density == 1 ? "siren@1x.jpg" : "siren@2x.jpg");
        // The siren view's area (290, 110, 380, 282) in picture units, widened by one
        // compression block on each side.
        const auto reach = juce::Rectangle<int> (290, 110, 380, 282).expanded (8) * density;
        // Image objects share their pixels when copied, so without createCopy() the black fill
        // would also spoil lit and plain, which are read again below.
        juce::Image away = lit.createCopy(), awayPlain = plain.createCopy();
        {
            // The inner scope ends both Graphics objects before the pixels are compared.
            juce::Graphics a (away), b (awayPlain);
            a.setColour (juce::Colours::black);
            b.setColour (juce::Colours::black);
            a.fillRect (reach);
            b.fillRect (reach);
        }
        EXPECT_LE (compare (away, awayPlain).largest, 2) << density << "x";

        // The lamp's point in the picture, (478, 145), becomes (956, 290) at 2x.
        const auto lamp = juce::Point<int> (478, 145) * density;
        EXPECT_TRUE (isRed (lit.getPixelAt (lamp.x, lamp.y))) << lit.getPixelAt (lamp.x, lamp.y).toString();
        EXPECT_LT (plain.getPixelAt (lamp.x, lamp.y).getBrightness(), lit.getPixelAt (lamp.x, lamp.y).getBrightness() - 0.2f);
        // The lit area around (478, 245) is clearly redder.
        const auto lightArea = juce::Rectangle<int> (420, 200, 116, 90) * density;
        EXPECT_GT (scenetest::meanRed (lit, lightArea), scenetest::meanRed (plain, lightArea) + 15.0f) << density << "x";
    }
}

TEST (SceneResources, WordmarkIsWhiteOnTransparency)
{
    const auto mark = SceneArt::image ("kelvara-wordmark-white.png");
    ASSERT_TRUE (mark.isValid());
    EXPECT_EQ (mark.getWidth(), 987);
    EXPECT_EQ (mark.getHeight(), 101);
    // 987 / 101 is about 9.77, within 0.05 of 9.8.
    EXPECT_NEAR ((double) mark.getWidth() / mark.getHeight(), 9.8, 0.05);
    ASSERT_TRUE (mark.hasAlphaChannel());
    EXPECT_EQ (mark.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (mark.getPixelAt (986, 100).getAlpha(), 0);
    // Half-transparent edge pixels count as neither. Of the 99687 pixels, more than 12460 must be
    // solid and more than 33229 clear, so a blank or a filled image fails.
    int solid = 0, clear = 0;
    for (int y = 0; y < mark.getHeight(); ++y)
        for (int x = 0; x < mark.getWidth(); ++x)
        {
            const auto c = mark.getPixelAt (x, y);
            if (c.getAlpha() == 255)
            {
                ++solid;
                EXPECT_EQ (c.getARGB(), 0xffffffffu);
            }
            clear += c.getAlpha() == 0 ? 1 : 0;
        }
    EXPECT_GT (solid, mark.getWidth() * mark.getHeight() / 8);
    EXPECT_GT (clear, mark.getWidth() * mark.getHeight() / 3);
}

// The committed pictures are what the generator paints now.
TEST (SceneResources, CommittedPicturesMatchTheGenerator)
{
    const auto tool = scenetest::buildFolder().getChildFile ("tools/skelder-artgen");
    const auto font = scenetest::sourceFolder().getChildFile (".deps/fonts/DMSans_700Bold.ttf");
    ASSERT_TRUE (tool.existsAsFile()) << tool.getFullPathName();
    ASSERT_TRUE (font.existsAsFile()) << font.getFullPathName();
    // Used for its unique path, which the tool receives as its output folder.
    juce::TemporaryFile folder;
    const auto run = skld::test::runChild ({ tool.getFullPathName(), folder.getFile().getFullPathName(), font.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    for (const auto* name : { "siren-lit@1x.jpg", "siren-lit@2x.jpg", "siren@1x.jpg", "siren@2x.jpg", "kelvara-wordmark-white.png" })
    {
        const auto fresh = juce::ImageFileFormat::loadFrom (folder.getFile().getChildFile (name));
        const auto committed = juce::ImageFileFormat::loadFrom (scenetest::sourceFolder().getChildFile ("src/resources").getChildFile (name));
        ASSERT_TRUE (fresh.isValid() && committed.isValid()) << name;
        // compare() reads both images at the first one's coordinates, so the sizes must agree
        // before it is called.
        ASSERT_EQ (fresh.getBounds(), committed.getBounds()) << name;
        // Builds with other optimisation may round a few gradients differently.
        const auto d = compare (fresh, committed);
        EXPECT_LE (d.largest, 3) << name << ": re-run skelder-artgen into src/resources";
        // Differing pixels must stay under one percent: for a 960 by 504 picture, fewer than 4838.
        EXPECT_LT (d.pixels, fresh.getWidth() * fresh.getHeight() / 100) << name;
    }
    // The folder has files in it, and TemporaryFile's own clean-up does not remove a folder that
    // is not empty.
    folder.getFile().deleteRecursively();
}

TEST (SceneArt, LoadsFourPicturesAndStartsWithoutCacheOrShades)
{
    SceneArt art;
    EXPECT_TRUE (art.plain1x.isValid() && art.plain2x.isValid() && art.lit1x.isValid() && art.lit2x.isValid());
    EXPECT_TRUE (art.shades.empty());
    EXPECT_EQ (art.accent.getARGB(), 0xffff3d4au);
    EXPECT_FALSE (art.cached.isValid());
    // A negative value matches no real scale, so the first request for an in-between scale cannot
    // hit the cache.
    EXPECT_EQ (art.cachedScale, -1.0f);
}

TEST (SceneArt, PicksStoredPicturesAndMakesOneCopyForOtherScales)
{
    SceneArt art;
    // Addresses are compared to show that the stored picture itself is returned, not a copy.
    // 2.0005 is close enough to count as 2.
    EXPECT_EQ (&art.imageFor (1.0f), &art.plain1x);
    EXPECT_EQ (&art.imageFor (2.0005f), &art.plain2x);
    EXPECT_FALSE (art.cached.isValid());

    struct Case { float scale; int width, height; };
    // The sizes are 960 by 504 times the scale: 1.5 gives 1440 by 756, 0.75 gives 720 by 378. The
    // second case replaces the first in the same cache.
    for (const auto& c : { Case { 1.5f, 1440, 756 }, Case { 0.75f, 720, 378 } })
    {
        auto& copy = art.imageFor (c.scale);
        EXPECT_EQ (&copy, &art.cached);
        EXPECT_EQ (copy.getWidth(), c.width);
        EXPECT_EQ (copy.getHeight(), c.height);
        // The address of the pixel data changes if the copy is rebuilt, so an equal address below
        // proves reuse.
        const auto* pixels = copy.getPixelData();
        EXPECT_EQ (art.imageFor (c.scale + 0.0008f).getPixelData(), pixels) << "kept within 0.001";
        EXPECT_EQ (art.cachedScale, c.scale);
        // Edge pixels come from the picture, not from uncleared memory.
        const auto& source = c.scale > 1 ? art.plain2x : art.plain1x;
        for (const auto corner : { juce::Point<int> (0, 0), { c.width - 1, c.height - 1 }, { c.width - 1, 0 } })
        {
            // Maps a corner of the copy back to its source. At 1.5 the corner (1439, 755) reads
            // (1918, 1006) of the 1920 by 1008 picture. The tolerance leaves room for smoothing.
            const auto expected = source.getPixelAt (corner.x * source.getWidth() / c.width, corner.y * source.getHeight() / c.height);
            EXPECT_NEAR (copy.getPixelAt (corner.x, corner.y).getBrightness(), expected.getBrightness(), 0.1f) << corner.toString();
        }
    }
}

// Copies narrower than the 1x picture are drawn at their own density, not divided by zero.
TEST (SceneArt, DrawsTheSceneAtEveryScale)
{
    SceneArt art;
    for (const float scale : { 0.75f, 1.0f, 1.5f, 2.0f })
    {
        // The height is 544 because the 504-unit picture starts 40 units down.
        const auto image = scenetest::drawScene (art, scale, {}, { (int) (960 * scale), (int) (544 * scale) });
        // The lamp, and a corner of the picture, land where they belong.
        const auto lamp = image.getPixelAt ((int) (478 * scale), (int) (185 * scale));
        // The lamp is at y = 145 in the picture and 185 on the canvas, hence the different
        // coordinates above.
        const auto expected = art.plain1x.getPixelAt (478, 145);
        EXPECT_NEAR (lamp.getRed(), expected.getRed(), 40) << scale;
        EXPECT_GT (scenetest::meanRed (image, juce::Rectangle<int> (430, 200, 100, 100) * scale), 10.0f) << scale;
        EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), 0xff000000u) << "above the picture stays untouched at " << scale;
    }
    // At 1 the stored picture lands pixel for pixel, offset by the view's origin.
    const auto view = scenetest::drawScene (art, 1.0f, { 290, 150 }, { 380, 282 });
    EXPECT_EQ (compare (view, art.plain1x.getClippedImage ({ 290, 110, 380, 282 })).largest, 0);
}

TEST (SceneArt, ScalesBelowAQuarterCountAsAQuarterAndCachesStopAtThree)
{
    SceneArt art;
    scenetest::drawScene (art, 0.1f, {}, { 96, 60 });
    // The copy is made at 0.25 although 0.1 was asked for, so its width is 960 * 0.25 = 240.
    EXPECT_FLOAT_EQ (art.cachedScale, 0.25f);
    EXPECT_EQ (art.cached.getWidth(), 240);

    const auto big = scenetest::drawScene (art, 4.0f, {}, { 3840, 2176 });
    // The cached copy stops at 3, 2880 pixels wide, and the drawing enlarges it to reach 4.
    EXPECT_FLOAT_EQ (art.cachedScale, 3.0f);
    EXPECT_EQ (art.cached.getWidth(), 2880);
    // The area is in output pixels; divided by 4 it starts at canvas (450, 200).
    EXPECT_GT (scenetest::meanRed (big, { 1800, 800, 200, 200 }), 10.0f) << "drawn enlarged above the cache limit";
}

TEST (SceneArt, FallbackGradientWithShadesWhenPicturesAreMissing)
{
    SceneArt art;
    // Emptying both plain pictures leaves nothing to scale from, which brings out the gradient.
    art.plain1x = {};
    art.plain2x = {};
    const auto bare = scenetest::drawScene (art, 1.0f, {}, { 960, 600 });
    const auto centre = bare.getPixelAt (480, 231);
    const auto expected = art.accent.withMultipliedBrightness (0.34f).withMultipliedSaturation (0.85f);
    EXPECT_NEAR (centre.getRed(), expected.getRed(), 3);
    EXPECT_NEAR (centre.getGreen(), expected.getGreen(), 3);
    // Close to the band's lower left corner, as the band ends at 40 + 504 = 544; the gradient is
    // almost black there.
    EXPECT_NEAR (bare.getPixelAt (1, 542).getRed(), 5, 3);
    EXPECT_EQ (bare.getPixelAt (480, 20).getARGB(), 0xff000000u) << "only the scene band is filled";

    scenetest::addEditorShades (art);
    const auto shaded = scenetest::drawScene (art, 1.0f, {}, { 960, 600 });
    const auto under = shaded.getPixelAt (168, 332), without = bare.getPixelAt (168, 332);
    // The first shade is placed at this point with strength 0.42, so 58 percent of the red
    // remains: 50 would become 29.
    EXPECT_NEAR (under.getRed(), without.getRed() * (1.0f - 0.42f), 3);
    EXPECT_EQ (shaded.getPixelAt (480, 231).getARGB(), centre.getARGB()) << "no shade there";
}

TEST (SceneArt, LitCropIsAlignedWithTheScene)
{
    SceneArt art;
    // In canvas units, so the matching picture area starts at y = 150 - 40 = 110.
    const juce::Rectangle<int> area (290, 150, 380, 282);
    const auto at1 = art.litCrop (area, 1.0f);
    EXPECT_EQ (at1.getBounds(), juce::Rectangle<int> (0, 0, 380, 282));
    // The crop's (188, 35) plus its corner (290, 110) is the lamp at (478, 145). At 2x the same
    // sum is (376, 70) + (580, 220) = (956, 290).
    EXPECT_EQ (at1.getPixelAt (188, 35).getARGB(), art.lit1x.getPixelAt (478, 145).getARGB());
    const auto at2 = art.litCrop (area, 2.0f);
    EXPECT_EQ (at2.getBounds(), juce::Rectangle<int> (0, 0, 760, 564));
    EXPECT_EQ (at2.getPixelAt (376, 70).getARGB(), art.lit2x.getPixelAt (956, 290).getARGB());
    const auto at15 = art.litCrop (area, 1.5f);
    EXPECT_EQ (at15.getWidth(), 570);
    // The area times 1.5 is (435, 165, 570, 423). The two images may be resampled differently, so
    // the limit is loose and mainly catches a shifted crop.
    EXPECT_TRUE (scenetest::compare (at15, art.lit2x.rescaled (1440, 756).getClippedImage ({ 435, 165, 570, 423 })).largest < 40);

    // Without lit pictures the crop keeps its size but is transparent, so drawing it over the
    // scene changes nothing.
    art.lit1x = {};
    art.lit2x = {};
    const auto none = art.litCrop (area, 1.0f);
    EXPECT_EQ (none.getWidth(), 380);
    EXPECT_EQ (none.getPixelAt (188, 35).getAlpha(), 0);
}
