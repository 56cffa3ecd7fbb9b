/*
 * Runs the built skelder-render program as a child process and checks how its --preset-in,
 * --preset-out and --set options read, write and refuse preset files. The fixture gives each test
 * a fresh temporary folder; a test puts its inputs there and judges a run by exit code, printed
 * text and the files left behind. One test follows values through a save, a load and a second
 * save, the other runs inputs that must be refused.
 */
#include "core/PresetFile.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// The offline host's preset-file options go through the plug-in's preset functions and
// fail with their messages.

namespace
{
struct RenderPresets : ::testing::Test
{
    // Declared before dir, which is initialised from it; members are set up in this order.
    juce::TemporaryFile folderFile;
    juce::File dir = folderFile.getFile();

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }

    // Runs a short render with extra arguments; gives the exit code and everything printed.
    std::pair<int, juce::String> render (const juce::StringArray& extra) const
    {
        juce::StringArray command { juce::String (SKELDER_BINARY_DIR) + "/tools/skelder-render",
                                    "-o", path ("out.wav"), "--seconds", "0.05" };
        command.addArray (extra);
        juce::ChildProcess child;
        // A program that does not start gives -1, which matches neither the 0 nor the 1 the tests
        // expect.
        if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return { -1, {} };
        // Read before waiting: a child blocked on a full pipe would otherwise never end.
        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (60000);
        return { (int) child.getExitCode(), output };
    }
};

double valueIn (const juce::File& preset, const char* id)
{
    // A file that does not parse and a missing parameter both give -1.0, which is far from the
    // values compared here.
    const auto xml = juce::XmlDocument::parse (preset);
    auto* child = xml != nullptr ? xml->getChildByAttribute ("id", id) : nullptr;
    return child != nullptr ? child->getDoubleAttribute ("value") : -1.0;
}
} // namespace

TEST_F (RenderPresets, SavesAndLoadsPresetFiles)
{
    auto [code, output] = render ({ "--set", "echo=0.8", "--set", "pitch=440", "--preset-out", path ("Dub.txt") });
    ASSERT_EQ (code, 0) << output;
    // The run asked for Dub.txt: the preset extension replaces .txt, and the base name becomes
    // presetName.
    const auto dub = dir.getChildFile ("Dub.skelderpreset");
    ASSERT_TRUE (SKLDPresetFile::check (dub, nullptr).ok);
    EXPECT_NEAR (valueIn (dub, "echo"), 0.8, 1e-6);
    EXPECT_EQ (juce::XmlDocument::parse (dub)->getStringAttribute ("presetName"), "Dub");

    // Loaded, then --set on top, saved again.
    std::tie (code, output) = render ({ "--preset-in", dub.getFullPathName(), "--set", "mix=0.3",
                                        "--preset-out", path ("Round.skelderpreset") });
    ASSERT_EQ (code, 0) << output;
    const auto round = dir.getChildFile ("Round.skelderpreset");
    EXPECT_NEAR (valueIn (round, "echo"), 0.8, 1e-6);
    // The tolerance is wider than for 0.8 and 0.3: single-precision floats near 440 lie about 3e-5
    // apart, more than 1e-6.
    EXPECT_NEAR (valueIn (round, "pitch"), 440.0, 1e-3);
    EXPECT_NEAR (valueIn (round, "mix"), 0.3, 1e-6);
}

TEST_F (RenderPresets, FailuresCarryThePresetMessages)
{
    // One input per kind of refusal: a wrong extension, a plain file where a folder is needed, a
    // preset that must survive, and XML cut off inside a tag.
    dir.getChildFile ("notes.txt").replaceWithText ("hello");
    dir.getChildFile ("blocker").replaceWithText ("a file, not a folder");
    dir.getChildFile ("Warrior.skelderpreset").replaceWithText ("<Skelder><PARAM id=\"echo\" value=\"0.5\"/></Skelder>");
    dir.getChildFile ("Cut.skelderpreset").replaceWithText ("<Skelder><PARAM id=\"echo\" val");

    struct Case { juce::StringArray args; juce::String message; };
    const Case cases[] = {
        { { "--preset-in", path ("missing.skelderpreset") }, "\"missing.skelderpreset\" could not be found." },
        { { "--preset-in", path ("notes.txt") },
          "\"notes.txt\" is not a Skelder Dub Siren Effect preset. Skelder Dub Siren Effect presets end in .skelderpreset." },
        { { "--preset-in", path ("Cut.skelderpreset") }, "\"Cut.skelderpreset\" is damaged or incomplete, so it was not loaded." },
        // Missing folders are refused as for every other output, before the render.
        { { "--preset-out", path ("blocker/x") }, "cannot write " + path ("blocker/x.skelderpreset") + ": its folder does not exist" },
        { { "--preset-out", path ("nofolder/x") }, "cannot write " + path ("nofolder/x.skelderpreset") + ": its folder does not exist" },
        { { "--preset-out", path ("Warrior") }, "\"Warrior.skelderpreset\" already exists." },
    };
    for (const auto& c : cases)
    {
        const auto [code, output] = render (c.args);
        EXPECT_EQ (code, 1) << c.args.joinIntoString (" ");
        EXPECT_TRUE (output.contains (c.message)) << output;
    }
    // A refused save must not create the folder it lacked.
    EXPECT_FALSE (dir.getChildFile ("nofolder").exists());
    EXPECT_FALSE (dir.getChildFile ("out.wav").exists()); // refused before the render
    EXPECT_EQ (dir.getChildFile ("Warrior.skelderpreset").loadFileAsString(),
               "<Skelder><PARAM id=\"echo\" value=\"0.5\"/></Skelder>");
}
