/*
 * Checks how preset files are named and which files are refused before loading, mostly with tables
 * of inputs and exact expected results. The name tests work on paths and strings that need no real
 * file. The file tests share a fixture that gives them a temporary folder: they write a small
 * document there, pass it to check and look at the ok flag, the message and the file it returns.
 * Messages are compared word for word, so a change of wording has to be made here too.
 */
#include "core/PresetFile.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace SKLDPresetFile;

TEST (PresetFileNames, WithExtension)
{
    const juce::File dir ("/presets");
    struct Case { const char* in; const char* out; };
    // A short extension of letters and digits is replaced, at most 16 characters with its dot.
    // With anything else after the last dot, the whole name is kept and the preset extension
    // added. So "Dub.Mp3" loses its ending, while "Dub take 1.2 final" keeps the text after its
    // dot, which is part of the title.
    const Case cases[] = {
        { "Dub.txt", "Dub.skelderpreset" },
        { "Dub", "Dub.skelderpreset" },
        { "Dub.skelderpreset", "Dub.skelderpreset" },
        { "Dub.SKELDERPRESET", "Dub.SKELDERPRESET" },
        { "Dub take 1.2 final", "Dub take 1.2 final.skelderpreset" }, // blank after the dot
        { "Dub.x", "Dub.skelderpreset" },                              // 2 characters with the dot
        { "Dub.abcdefghijklmno", "Dub.skelderpreset" },                // 16
        { "Dub.abcdefghijklmnop", "Dub.abcdefghijklmnop.skelderpreset" }, // 17
        { "Dub.", "Dub..skelderpreset" },                              // empty extension
        { "Dub.t-x", "Dub.t-x.skelderpreset" },                        // other characters
        { "Dub.Mp3", "Dub.skelderpreset" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (withExtension (dir.getChildFile (c.in)), dir.getChildFile (c.out)) << c.in;

    // An empty path stays empty instead of turning into a file named by the extension alone.
    EXPECT_EQ (withExtension (juce::File()), juce::File());
    // Letter case is ignored and just the last extension counts, so a preset name followed by .txt
    // is not a preset.
    EXPECT_TRUE (hasPresetExtension (dir.getChildFile ("a.SkelderPreset")));
    EXPECT_FALSE (hasPresetExtension (dir.getChildFile ("a.skelderpreset.txt")));
}

TEST (PresetFileNames, SuggestedFileName)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        { "Sound System / Warrior Charge", "Warrior Charge" },
        { " / ", "My preset" },
        { "", "My preset" },
        { "Plain", "Plain" },
        { "A / B / Last One ", "Last One" },
        { "Dub/Step", "DubStep" },         // no " / ": the whole name, made legal
        { "Cat / What?*", "What" },
        { "Cat / ???", "My preset" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (suggestedFileName (c.in), juce::String (c.out)) << c.in;
}

TEST (PresetFileNames, NumericValue)
{
    // Read as a number from the start, as the characters allow.
    const std::pair<const char*, double> good[] = { { "0", 0 }, { "700", 700 }, { "-12.5", -12.5 }, { "+3", 3 }, { ".5", 0.5 },
                                                    { "5.", 5 }, { "1e3", 1000 }, { "2.5E-2", 0.025 }, { " 0.55 ", 0.55 },
                                                    { "1.2.3", 1.2 }, { "1e", 1 }, { "2-3", 2 } };
    // Refused are texts that do not start with a number and numbers a double cannot hold: the
    // largest is about 1.8e308, so 1e999 would be infinite. "0x10" is refused whole, not read as
    // 0.
    const char* bad[] = { "", " ", "abc", "nan", "inf", "1e999", "-1e400", "e5", "+-1", "0x10", "--1", ".", "1e9999999999" };
    // The comparison is exact, so "2.5E-2" has to give the same double as the literal 0.025. An
    // empty optional fails here too.
    for (auto [t, v] : good)
        EXPECT_EQ (numericValue (t), std::optional<double> (v)) << t;
    for (auto* t : bad)
        EXPECT_FALSE (numericValue (t).has_value()) << t;

    // What counts as a setting: the characters only, however the number reads.
    for (auto* t : { "1e999", "1.2.3", " 7 ", "-" })
        EXPECT_TRUE (looksNumeric (t)) << t;
    // One character outside the set is enough to refuse, such as the comma in "1,5". Blank text is
    // refused as well, although blanks around a number are accepted.
    for (auto* t : { "", "  ", "nan", "0x10", "1,5" })
        EXPECT_FALSE (looksNumeric (t)) << t;
}

namespace
{
// The valid document that many cases build on. AcceptsARealPreset counts its two children and the
// "Cut" case cuts it at id="echo", so an edit here has to keep both.
const char* presetText = R"(<?xml version="1.0" encoding="UTF-8"?>

<Skelder program="3" product="Skelder" productName="Skelder Dub Siren Effect" presetFormat="1"
         presetName="Warrior">
  <PARAM id="pitch" value="440.0"/>
  <PARAM id="echo" value="0.7"/>
</Skelder>
)";

struct PresetFileCheck : ::testing::Test
{
    // Declared before dir, because members are initialised in that order and dir is worked out
    // from home.folder.
    TempHome home;
    juce::File dir = home.folder.getChildFile ("files");

    void SetUp() override { dir.createDirectory(); }

    // Writes UTF-8 without a byte order mark and with "\n" line ends, so the size on disk equals
    // the byte count of the text. SizeLimits depends on that.
    juce::File write (const juce::String& name, const juce::String& text)
    {
        auto f = dir.getChildFile (name);
        f.replaceWithText (text, false, false, "\n");
        return f;
    }

    juce::File writeEmpty (const juce::String& name)
    {
        auto f = dir.getChildFile (name);
        f.create();
        return f;
    }

    // For files that must be refused. The expectations in here do not stop the test, so the caller
    // still compares the returned text. A refusal has to name the file as well.
    static juce::String message (const juce::File& f)
    {
        const auto r = check (f, nullptr);
        EXPECT_FALSE (r.ok);
        EXPECT_EQ (r.file, f);
        return r.message;
    }
};

// Builds a document whose innermost element lies at the given depth, with the root as level 1:
// nested (16) adds 15 elements inside it. The openTag may carry attributes but must open an
// element named g, as the closing tags are fixed. One real setting is included, so that depth is
// the only possible reason for a refusal.
juce::String nested (int depth, const char* openTag = "<g>")
{
    juce::String open, close;
    for (int i = 0; i < depth - 1; ++i)
    {
        open << openTag;
        close = "</g>" + close;
    }
    return "<Skelder product=\"Skelder\"><PARAM id=\"echo\" value=\"0.5\"/>" + open + close + "</Skelder>";
}
} // namespace

TEST_F (PresetFileCheck, AcceptsARealPreset)
{
    // The second argument of check is an optional place for the parsed document. Callers that pass
    // nullptr get the result alone.
    std::unique_ptr<juce::XmlElement> parsed;
    const auto f = write ("Warrior.skelderpreset", presetText);
    const auto r = check (f, &parsed);
    EXPECT_TRUE (r.ok) << r.message;
    EXPECT_TRUE (r.message.isEmpty());
    // An assertion that ends the test, because the next lines dereference the pointer.
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getTagName(), "Skelder");
    EXPECT_EQ (parsed->getNumChildElements(), 2);

    // An upper-case extension, a self-closing root without children is damaged only when
    // it has children, and trailing white space is fine.
    EXPECT_TRUE (check (write ("Upper.SKELDERPRESET", presetText), nullptr).ok);
    EXPECT_TRUE (check (write ("Trail.skelderpreset", juce::String (presetText) + "\n \t\n"), nullptr).ok);
    // The deepest nesting that passes; 17 levels are refused as damaged in the next test.
    EXPECT_TRUE (check (write ("Deep16.skelderpreset", nested (16)), nullptr).ok);
    // Elements in comments and siblings do not nest.
    EXPECT_TRUE (check (write ("Flat.skelderpreset",
                               "<Skelder><PARAM id=\"echo\" value=\"0.5\"/><!-- " + juce::String::repeatedString ("<g>", 20)
                                   + " --><g/><g></g><![CDATA[" + juce::String::repeatedString ("<g>", 20) + "]]></Skelder>"),
                        nullptr).ok);
}

TEST_F (PresetFileCheck, EveryFailureHasItsMessage)
{
    const juce::String product = "Skelder Dub Siren Effect";
    struct Case { const char* name; juce::String text; juce::String message; };
    // "Dub.txt" holds a valid preset, so its name alone refuses it. In "DeepQuoted" the "/>" and
    // ">" inside quotes must not end the tag, or the 17 levels would be missed. A foreign preset
    // is named by productName, else by product, and with neither the message is general. In
    // "Words2" no element counts as a setting: that takes a PARAM with an id and a value made of
    // number characters.
    const Case cases[] = {
        { "Dub.txt", presetText,
          "\"Dub.txt\" is not a Skelder Dub Siren Effect preset. Skelder Dub Siren Effect presets end in .skelderpreset." },
        { "Cut.skelderpreset", juce::String (presetText).upToFirstOccurrenceOf ("id=\"echo\"", false, false) + "id=\"ec",
          "\"Cut.skelderpreset\" is damaged or incomplete, so it was not loaded." },
        { "Garbage.skelderpreset", juce::String (presetText) + "<PARAM id=\"x\" value=\"1\"/>",
          "\"Garbage.skelderpreset\" is damaged or incomplete, so it was not loaded." },
        { "Words.skelderpreset", juce::String (presetText) + "trailing words",
          "\"Words.skelderpreset\" is damaged or incomplete, so it was not loaded." },
        { "NotXml.skelderpreset", "just text",
          "\"NotXml.skelderpreset\" is damaged or incomplete, so it was not loaded." },
        { "Closed.skelderpreset", "<Skelder product=\"Skelder\"><PARAM id=\"echo\" value=\"1\"/><x/>",
          "\"Closed.skelderpreset\" is damaged or incomplete, so it was not loaded." },
        { "Deep.skelderpreset", nested (17),
          "\"Deep.skelderpreset\" is damaged or incomplete, so it was not loaded." },
        { "DeepQuoted.skelderpreset", nested (17, "<g a=\"/>\" b = '>'>"),
          "\"DeepQuoted.skelderpreset\" is damaged or incomplete, so it was not loaded." },
        { "Doctype.skelderpreset",
          "<?xml version=\"1.0\"?><!DOCTYPE Skelder [<!ENTITY a \"b\">]><Skelder><PARAM id=\"echo\" value=\"1\"/></Skelder>",
          "\"Doctype.skelderpreset\" is damaged or incomplete, so it was not loaded." },
        { "Other.skelderpreset", "<Skelder product=\"Rumble\" productName=\"Rumble Bass\"><PARAM id=\"echo\" value=\"1\"/></Skelder>",
          "\"Other.skelderpreset\" is a preset for Rumble Bass, so it was not loaded." },
        { "OtherId.skelderpreset", "<Skelder product=\"Rumble\"><PARAM id=\"echo\" value=\"1\"/></Skelder>",
          "\"OtherId.skelderpreset\" is a preset for Rumble, so it was not loaded." },
        { "OtherRoot.skelderpreset", "<Rumble productName=\"Rumble Bass\"><PARAM id=\"echo\" value=\"1\"/></Rumble>",
          "\"OtherRoot.skelderpreset\" is a preset for Rumble Bass, so it was not loaded." },
        { "Anon.skelderpreset", "<Rumble><PARAM id=\"echo\" value=\"1\"/></Rumble>",
          "\"Anon.skelderpreset\" is not a Skelder Dub Siren Effect preset, so it was not loaded." },
        { "Words2.skelderpreset",
          "<Skelder product=\"Skelder\"><PARAM id=\"echo\" value=\"\"/><PARAM id=\"pitch\" value=\"loud\"/>"
          "<PARAM id=\"mix\" value=\"nan\"/><PARAM value=\"1\"/>"
          "<PARAM id=\"spring\"/><OTHER id=\"x\" value=\"1\"/></Skelder>",
          "\"Words2.skelderpreset\" has no Skelder Dub Siren Effect settings in it, so it was not loaded." },
        { "Bare.skelderpreset", "<Skelder/>",
          "\"Bare.skelderpreset\" has no Skelder Dub Siren Effect settings in it, so it was not loaded." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (message (write (c.name, c.text)), c.message) << c.name;

    EXPECT_EQ (message (dir.getChildFile ("Missing.skelderpreset")), "\"Missing.skelderpreset\" could not be found.");
    dir.getChildFile ("Folder.skelderpreset").createDirectory();
    // A folder with the right extension is treated as a missing file.
    EXPECT_EQ (message (dir.getChildFile ("Folder.skelderpreset")), "\"Folder.skelderpreset\" could not be found.");
}

TEST_F (PresetFileCheck, SizeLimits)
{
    // Sizes around the limit: the content is padded with white space after the root.
    const auto padded = [&] (const char* name, size_t size)
    {
        const juce::String text (presetText);
        // The subtraction is unsigned, so size must not be smaller than the text.
        const auto pad = size - (size_t) text.getNumBytesAsUTF8();
        return write (name, text + juce::String::repeatedString (" ", (int) pad));
    };

    EXPECT_EQ (message (writeEmpty ("Zero.skelderpreset")), "\"Zero.skelderpreset\" is empty, so it was not loaded.");
    const auto limit = padded ("Limit.skelderpreset", 1048576);
    // Guards the test itself: with a size off by one, the next check would look at the wrong side
    // of the limit. The limit is inclusive, so 1048576 bytes pass and 1048577 do not.
    ASSERT_EQ (limit.getSize(), 1048576);
    EXPECT_TRUE (check (limit, nullptr).ok);
    const auto over = padded ("Over.skelderpreset", 1048577);
    ASSERT_EQ (over.getSize(), 1048577);
    EXPECT_EQ (message (over), "\"Over.skelderpreset\" is too large to be a preset, so it was not loaded.");
}

TEST_F (PresetFileCheck, SpecialFilesAreNeverRead)
{
    // Reading a pipe with no writer would block: it must be refused from its type alone.
    const auto fifo = dir.getChildFile ("Pipe.skelderpreset");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (message (fifo), "\"Pipe.skelderpreset\" is empty, so it was not loaded.");

    const auto device = dir.getChildFile ("Zero.skelderpreset");
    // The link is created at device and points to /dev/zero, which delivers bytes without end, so
    // reading to its end would never finish.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, false));
    EXPECT_EQ (message (device), "\"Zero.skelderpreset\" is empty, so it was not loaded.");

    // A link to a real preset is followed.
    const auto real = write ("Real.skelderpreset", presetText);
    const auto link = dir.getChildFile ("Link.skelderpreset");
    ASSERT_TRUE (real.createSymbolicLink (link, false));
    EXPECT_TRUE (check (link, nullptr).ok);
}

TEST_F (PresetFileCheck, DefaultFolderLivesInTheUsersDocuments)
{
    const auto expected = home.folder.getChildFile ("Documents/Kelvara/Skelder/Presets");
    EXPECT_EQ (defaultFolder(), expected);
    // Asking for the folder must not create it. This has to be checked before ensureDefaultFolder,
    // which does.
    EXPECT_FALSE (expected.exists());
    EXPECT_EQ (ensureDefaultFolder(), expected);
    EXPECT_TRUE (expected.isDirectory());
}

TEST_F (PresetFileCheck, ReplacingAnotherFileIsReported)
{
    const auto existing = write ("Warrior.skelderpreset", presetText);
    // The test is made on the name after the extension rule: "Warrior" and "Warrior.txt" both
    // become "Warrior.skelderpreset", which exists although the user typed something else.
    EXPECT_TRUE (wouldReplaceOtherFile (dir.getChildFile ("Warrior")));
    EXPECT_TRUE (wouldReplaceOtherFile (dir.getChildFile ("Warrior.txt")));
    EXPECT_FALSE (wouldReplaceOtherFile (existing));            // chosen as it is: confirmed by the chooser
    EXPECT_FALSE (wouldReplaceOtherFile (dir.getChildFile ("Fresh")));
}
