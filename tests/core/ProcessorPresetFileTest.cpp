/*
 * Saves and loads preset files with a real processor and checks the effect on the file, the
 * parameters, the program, the preset name, the MIDI mappings and the undo history. The fixture
 * supplies a temporary home, a processor and helpers that work in plain parameter units and build
 * documents with the right root. A successful save or load names the preset after the file. The
 * failure tests take the state first and then require that file contents, settings and name are
 * unchanged.
 */
#include "MidiLearnTestSupport.h"
#include "TempHome.h"
#include "core/PluginProcessor.h"
#include "core/PresetFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <sys/resource.h>

using namespace SKLDPresetFile;

namespace
{
struct ProcessorPresetFile : ::testing::Test
{
    TempHome home; // before the processor and any folder lookup
    // Members are destroyed in reverse order, so the processor is gone before the temporary home
    // is.
    SKLDProcessor processor;
    juce::File dir = home.folder.getChildFile ("presets");

    void SetUp() override { dir.createDirectory(); }

    // The id must exist: getParameter returns a null pointer for an unknown one, and it is
    // dereferenced here.
    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }
    // Parameters hold a value from 0 to 1. Converting through the parameter's own range lets the
    // tests speak of 440 rather than a fraction.
    float plain (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    void setPlain (const char* id, float v) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (v)); }

    juce::File write (const juce::String& name, const juce::String& text)
    {
        auto f = dir.getChildFile (name);
        f.replaceWithText (text, false, false, "\n");
        return f;
    }

    // Both arguments go into the text as they are, so the caller has to pass well-formed
    // attributes and elements.
    static juce::String preset (const juce::String& rootAttributes, const juce::String& params)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Skelder product=\"Skelder\" " + rootAttributes + ">\n" + params + "</Skelder>\n";
    }
};
} // namespace

TEST_F (ProcessorPresetFile, SaveWritesTheSettingsUnderTheFilesName)
{
    setPlain ("echo", 0.8f);
    processor.setCurrentProgram (4);
    // Set again, because choosing a program can replace the value set before it.
    setPlain ("echo", 0.8f);

    // A mapping exists: it stays out of the preset.
    processor.midiLearn.startLearn();
    juce::AudioBuffer<float> audio (2, 32);
    auto midi = controllers ({ { 1, 20, 5 } });
    processor.processBlock (audio, midi);
    // The order matters: the controller arrives in a processed block while learning is on, tick
    // runs, and then completeLearn binds it to echo.
    MidiLearnManagerTestAccess::tick (processor.midiLearn);
    processor.midiLearn.completeLearn ("echo");

    // The .txt ending is replaced before writing, and the preset name is the file's name without
    // its extension.
    const auto r = save (processor, dir.getChildFile ("Dub.txt"));
    ASSERT_TRUE (r.ok) << r.message;
    EXPECT_EQ (r.file, dir.getChildFile ("Dub.skelderpreset"));
    EXPECT_TRUE (r.message.isEmpty());
    EXPECT_EQ (processor.userPresetName, "Dub");
    EXPECT_FALSE (dir.getChildFile ("Dub.txt").exists());

    const auto xml = juce::XmlDocument::parse (r.file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Skelder");
    EXPECT_EQ (xml->getStringAttribute ("product"), "Skelder");
    EXPECT_EQ (xml->getStringAttribute ("productName"), "Skelder Dub Siren Effect");
    EXPECT_EQ (xml->getIntAttribute ("presetFormat"), 1);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Dub");
    EXPECT_EQ (xml->getIntAttribute ("program"), 4);
    // Neither mappings nor compare slots are written. This fits load, which leaves the current
    // mappings alone.
    EXPECT_EQ (xml->getChildByName ("MIDI_MAPPINGS"), nullptr);
    EXPECT_EQ (xml->getChildByName ("COMPARE"), nullptr);
    ASSERT_NE (xml->getChildByAttribute ("id", "echo"), nullptr);
    // The value has passed through a float and through text, hence the tolerance.
    EXPECT_NEAR (xml->getChildByAttribute ("id", "echo")->getDoubleAttribute ("value"), 0.8, 1e-6);
    EXPECT_TRUE (check (r.file, nullptr).ok);

    // The mapping is still in the processor's own tree.
    EXPECT_TRUE (processor.apvts.state.getChildWithName ("MIDI_MAPPINGS").isValid());

    // An upper-case extension is kept as it is.
    const auto upper = save (processor, dir.getChildFile ("Dub2.SKELDERPRESET"));
    ASSERT_TRUE (upper.ok);
    EXPECT_EQ (upper.file.getFileName(), "Dub2.SKELDERPRESET");
    EXPECT_EQ (processor.userPresetName, "Dub2");
}

TEST_F (ProcessorPresetFile, SaveCreatesTheFolderAndReportsFailures)
{
    // Only the default folder is created here. "Sound System" does not exist yet, so save has to
    // make it.
    const auto folder = ensureDefaultFolder().getChildFile ("Sound System");
    const auto r = save (processor, folder.getChildFile ("Warrior"));
    ASSERT_TRUE (r.ok) << r.message;
    EXPECT_TRUE (folder.getChildFile ("Warrior.skelderpreset").existsAsFile());

    const auto keep = r.file.loadFileAsString();
    // Together with the file contents in keep, this is the state that the three failed saves below
    // must leave alone. Both are checked at the end.
    processor.userPresetName = "Before";

    EXPECT_EQ (save (processor, juce::File()).message, "No file was chosen.");

    // A parent that is a regular file cannot become a folder (root ignores permissions).
    const auto blocker = write ("blocker", "not a folder");
    const auto inside = blocker.getChildFile ("Sub");
    const auto bad = save (processor, inside.getChildFile ("X"));
    EXPECT_FALSE (bad.ok);
    EXPECT_EQ (bad.message, "The folder " + inside.getFullPathName() + " could not be created.");

    // The target is a folder that cannot be replaced: the write fails.
    const auto busy = dir.getChildFile ("Busy.skelderpreset");
    // Creating the inner file also creates its parent, so the target path becomes a folder that is
    // not empty.
    busy.getChildFile ("inside").create();
    const auto failed = save (processor, busy);
    EXPECT_FALSE (failed.ok);
    EXPECT_EQ (failed.message, "The preset could not be written to " + busy.getFullPathName()
                                   + ". Check that the folder is not read-only.");
    EXPECT_TRUE (busy.getChildFile ("inside").existsAsFile());

    EXPECT_EQ (processor.userPresetName, "Before");
    EXPECT_EQ (r.file.loadFileAsString(), keep);
}

TEST_F (ProcessorPresetFile, FailedWriteLeavesTheExistingPresetIntact)
{
    const auto target = dir.getChildFile ("Warrior.skelderpreset");
    ASSERT_TRUE (save (processor, target).ok);
    const auto before = target.loadFileAsString();
    setPlain ("echo", 0.9f);

    // A file size limit makes the write itself fail part way (root is not exempt from it).
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit old {};
    ::getrlimit (RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Just the soft limit is lowered, so the old one can be restored without special rights. 64
    // bytes are fewer than the XML declaration and the root tag take together, so the write cannot
    // complete.
    small.rlim_cur = 64;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);
    // The limit applies to the whole process, so nothing but the save runs under it. The checks
    // wait until limit and signal handler are restored.
    const auto r = save (processor, target);
    ::setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (r.ok);
    EXPECT_TRUE (r.message.startsWith ("The preset could not be written to "));
    // This holds only if the new text does not go straight into the existing file.
    EXPECT_EQ (target.loadFileAsString(), before);
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false).size(), 1); // no temporary left
}

TEST_F (ProcessorPresetFile, SavingNeverSilentlyReplacesAnotherFile)
{
    const auto existing = dir.getChildFile ("Warrior.skelderpreset");
    ASSERT_TRUE (save (processor, existing).ok);
    const auto before = existing.loadFileAsString();
    // Changes the settings, so that a replaced file would differ from the text kept in before.
    setPlain ("echo", 0.1f);
    processor.userPresetName = "Other";

    // The path has no extension, so the file that would be overwritten is not the one that was
    // named. The exists flag tells this case from a failed write, and the result carries the real
    // path, with which the caller can save again after asking.
    const auto r = save (processor, dir.getChildFile ("Warrior"));
    EXPECT_FALSE (r.ok);
    EXPECT_TRUE (r.exists);
    EXPECT_EQ (r.file, existing);
    EXPECT_EQ (r.message, "\"Warrior.skelderpreset\" already exists.");
    EXPECT_EQ (existing.loadFileAsString(), before);
    EXPECT_EQ (processor.userPresetName, "Other");

    // Confirmed: saving to the file the result names replaces it.
    const auto confirmed = save (processor, r.file);
    EXPECT_TRUE (confirmed.ok);
    EXPECT_NE (existing.loadFileAsString(), before);
}

TEST_F (ProcessorPresetFile, LoadKeepsBypassLatchAndFireAndDefaultsTheRest)
{
    // These three are kept on loading although the file sets them to 0. The mix and sweep values
    // below differ from their defaults, which proves that the load resets them.
    setPlain ("bypass", 1.0f);
    setPlain ("latch", 1.0f);
    setPlain ("fire", 1.0f);
    setPlain ("mix", 0.9f);
    setPlain ("sweep", 3.0f);

    // A value that cannot be read as a finite number gives the default: nan, empty text, 1e999 or
    // no value at all. A finite number outside the range is clamped instead, so -99 for input
    // becomes -24. The presetName in the file is ignored in favour of the file's name.
    const auto f = write ("Warrior Charge.skelderpreset",
                          preset ("program=\"3\" presetName=\"Ignored\"",
                                  "<PARAM id=\"pitch\" value=\"440\"/>\n<PARAM id=\"echo\" value=\"0.8\"/>\n"
                                  "<PARAM id=\"bypass\" value=\"0\"/><PARAM id=\"latch\" value=\"0\"/><PARAM id=\"fire\" value=\"0\"/>\n"
                                  "<PARAM id=\"rate\" value=\"nan\"/><PARAM id=\"spring\" value=\"\"/>"
                                  "<PARAM id=\"sweep\" value=\"1e999\"/><PARAM id=\"shape\" value=\"2\"/>"
                                  "<PARAM id=\"input\" value=\"-99\"/><PARAM id=\"speed\"/>\n"));
    const auto r = load (processor, f);
    ASSERT_TRUE (r.ok) << r.message;
    EXPECT_EQ (r.file, f);

    EXPECT_NEAR (plain ("pitch"), 440.0f, 0.01f);
    EXPECT_NEAR (plain ("echo"), 0.8f, 1e-6f);
    EXPECT_EQ (plain ("shape"), 2.0f);
    EXPECT_EQ (plain ("input"), -24.0f); // clamped to its range
    // Missing and damaged values take the default.
    EXPECT_NEAR (plain ("mix"), 0.5f, 1e-6f);
    EXPECT_NEAR (plain ("rate"), 2.0f, 1e-4f);
    EXPECT_NEAR (plain ("spring"), 0.25f, 1e-6f);
    EXPECT_NEAR (plain ("sweep"), 12.0f, 1e-5f);
    EXPECT_EQ (plain ("speed"), 2.0f);
    for (auto* p : processor.getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue()));
    // The keys stay as they were.
    EXPECT_EQ (plain ("bypass"), 1.0f);
    EXPECT_EQ (plain ("latch"), 1.0f);
    EXPECT_EQ (plain ("fire"), 1.0f);

    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_EQ (processor.userPresetName, "Warrior Charge");
}

TEST_F (ProcessorPresetFile, ProgramOutOfRangeGivesZero)
{
    struct Case { const char* attribute; int program; };
    const Case cases[] = { { "program=\"11\"", 11 }, { "program=\"12\"", 0 }, { "program=\"-1\"", 0 }, { "", 0 } };
    for (const auto& c : cases)
    {
        // Starts from 5, so that a 0 afterwards has to come from the load and is not left over.
        processor.setCurrentProgram (5);
        const auto f = write ("P.skelderpreset", preset (c.attribute, "<PARAM id=\"echo\" value=\"0.3\"/>"));
        ASSERT_TRUE (load (processor, f).ok);
        EXPECT_EQ (processor.getCurrentProgram(), c.program) << c.attribute;
    }
}

TEST_F (ProcessorPresetFile, LoadLeavesMappingsAndIsOneUndoStep)
{
    processor.midiLearn.startLearn();
    juce::AudioBuffer<float> audio (2, 32);
    auto midi = controllers ({ { 2, 11, 5 } });
    processor.processBlock (audio, midi);
    MidiLearnManagerTestAccess::tick (processor.midiLearn);
    processor.midiLearn.completeLearn ("mix");

    processor.setCurrentProgram (2);
    processor.userPresetName = "Before";
    setPlain ("echo", 0.2f);
    setPlain ("pitch", 1000.0f);
    // A ValueTree refers to shared data. Without createCopy the later comparison would be of the
    // tree with itself and could not fail.
    const auto mappingsBefore = processor.apvts.state.getChildWithName ("MIDI_MAPPINGS").createCopy();

    const auto f = write ("After.skelderpreset", preset ("program=\"7\"", "<PARAM id=\"echo\" value=\"0.9\"/><PARAM id=\"pitch\" value=\"100\"/>"));
    ASSERT_TRUE (load (processor, f).ok);
    EXPECT_EQ (processor.userPresetName, "After");
    EXPECT_NEAR (plain ("echo"), 0.9f, 1e-6f);
    EXPECT_TRUE (processor.apvts.state.getChildWithName ("MIDI_MAPPINGS").isEquivalentTo (mappingsBefore));
    int cc = 0, ch = 0;
    // The tree is one half of the mapping. The learn manager must still answer for mix as well.
    EXPECT_TRUE (processor.midiLearn.getMappingFor ("mix", cc, ch));

    // One step takes back both parameters and the name together: echo from 0.9 to 0.2, pitch from
    // 100 to 1000, and "After" to "Before".
    processor.undo.undo();
    EXPECT_NEAR (plain ("echo"), 0.2f, 1e-6f);
    EXPECT_NEAR (plain ("pitch"), 1000.0f, 0.01f);
    EXPECT_EQ (processor.userPresetName, "Before");

    processor.undo.redo();
    EXPECT_NEAR (plain ("echo"), 0.9f, 1e-6f);
    EXPECT_EQ (processor.userPresetName, "After");
}

TEST_F (ProcessorPresetFile, FailedLoadChangesNothing)
{
    setPlain ("echo", 0.2f);
    processor.userPresetName = "Kept";
    // The echo setting is valid, so the foreign product is the only reason to refuse the file.
    const auto f = write ("Other.skelderpreset", "<Skelder product=\"Rumble\"><PARAM id=\"echo\" value=\"0.9\"/></Skelder>");
    const auto r = load (processor, f);
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.message, "\"Other.skelderpreset\" is a preset for Rumble, so it was not loaded.");
    EXPECT_NEAR (plain ("echo"), 0.2f, 1e-6f);
    EXPECT_EQ (processor.userPresetName, "Kept");

    // The processor refuses a document of another root on its own as well, also one that
    // differs only in letter case.
    EXPECT_FALSE (processor.loadUserPresetState (juce::XmlElement ("Rumble"), "x"));
    EXPECT_FALSE (processor.loadUserPresetState (juce::XmlElement ("SKELDER"), "x"));
    EXPECT_EQ (processor.userPresetName, "Kept");

    // A processing instruction the framework's parser never got past: damaged, at once.
    const auto hang = write ("Hang.skelderpreset", juce::String::fromUTF8 ("<Skelder><a \xc3\x97=\"\" <?x?>b=\"\"/></Skelder>"));
    EXPECT_EQ (load (processor, hang).message, "\"Hang.skelderpreset\" is damaged or incomplete, so it was not loaded.");
}

TEST_F (ProcessorPresetFile, NumbersBeyondTheDoublesCountAndLoadAsTheDefault)
{
    // Made only of number characters, so the file has settings; not finite, so the default.
    setPlain ("echo", 0.9f);
    const auto f = write ("Far.skelderpreset", preset ("", "<PARAM id=\"echo\" value=\"1e999\"/><PARAM id=\"mix\" value=\"1e9999999999\"/>"));
    const auto r = load (processor, f);
    ASSERT_TRUE (r.ok) << r.message;
    // 0.55 is the default of echo. It differs from the 0.9 set before, so the parameter was really
    // rewritten and not skipped.
    EXPECT_NEAR (plain ("echo"), 0.55f, 1e-6f);
    EXPECT_NEAR (plain ("mix"), 0.5f, 1e-6f);
}

TEST_F (ProcessorPresetFile, LoadRewritesANonFiniteValue)
{
    // A host may have set NaN; the difference test must not let it stay.
    int nan = 0;
    for (auto* p : processor.getParameters())
    {
        // Comparisons with NaN are false, so a load that writes only where the old and new values
        // differ by more than some amount would skip these parameters.
        p->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        nan += std::isnan (p->getValue()) ? 1 : 0;
    }
    // Not every parameter has to keep a NaN it is given, but if none did, the rest of the test
    // would prove nothing.
    ASSERT_GT (nan, 0);

    ASSERT_TRUE (load (processor, write ("N.skelderpreset", preset ("", "<PARAM id=\"echo\" value=\"0.3\"/>"))).ok);
    for (auto* p : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->paramID;
        // Loading leaves these three as they are, so they may still hold the NaN from above.
        if (id != "bypass" && id != "fire" && id != "latch")
        {
            EXPECT_TRUE (std::isfinite (p->getValue())) << id;
        }
    }
}

TEST_F (ProcessorPresetFile, SavedPresetLoadsBackIntoAnotherInstance)
{
    setPlain ("pitch", 333.0f);
    setPlain ("shape", 1.0f);
    setPlain ("echoTime", 2.0f);
    ASSERT_TRUE (save (processor, dir.getChildFile ("Round")).ok);

    // A new instance starts from its own settings, so the values set above can reach it only
    // through the file.
    SKLDProcessor other;
    ASSERT_TRUE (load (other, dir.getChildFile ("Round.skelderpreset")).ok);
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // Loading keeps the receiver's own fire value. The same goes for bypass and latch, but
        // neither instance has changed those, so they still match.
        if (ranged->getParameterID() == "fire")
            continue;
        // Values from 0 to 1 are compared, so one tolerance suits parameters with very different
        // ranges.
        EXPECT_NEAR (other.apvts.getParameter (ranged->getParameterID())->getValue(), p->getValue(), 1e-6f) << ranged->getParameterID();
    }
    EXPECT_EQ (other.userPresetName, "Round");
}
