/*
 * Checks where the window scale is stored, how stored text becomes a scale between 0.75 and 2, and
 * what is written back. The tests put raw text at the settings path of a TempConfig and call
 * windowsize::load and save directly, without an editor. A TempConfig has to exist before those
 * calls, because the path follows the environment. Loading keeps two outcomes apart: a file or
 * number it refuses gives 1.0, while an entry that reads as 0 is limited to 0.75.
 */
#include "editor/WindowSize.h"
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// A failed ASSERT leaves only this helper. The calling test is marked as failed but goes on.
void writeSettings (const TempConfig& config, const juce::String& text)
{
    ASSERT_TRUE (config.settings().getParentDirectory().createDirectory());
    ASSERT_TRUE (config.settings().replaceWithText (text));
}

// The value is inserted without XML escaping, so it must not contain a quote, an ampersand or an
// angle bracket. Some cases extend the result by replacing its closing PROPERTIES tag.
juce::String valueFile (const juce::String& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"windowScale\" val=\""
           + value + "\"/>\n</PROPERTIES>\n";
}
}

TEST (WindowSize, OptionsNameTheProductAndTheMakersFolder)
{
    const auto o = windowsize::options ("Skelder");
    EXPECT_EQ (o.applicationName, "Skelder");
    EXPECT_EQ (o.filenameSuffix, ".settings");
    EXPECT_EQ (o.folderName, "Kelvara");
    EXPECT_EQ (o.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (o.commonToAllUsers);
    // Zero makes JUCE write as soon as a value changes, so a delay after a resize has to come from
    // the caller.
    EXPECT_EQ (o.millisecondsBeforeSaving, 0);
    EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsXML);
}

TEST (WindowSize, SettingsLiveInTheDesktopConfigFolder)
{
    TempConfig config;
    EXPECT_EQ (windowsize::settingsFile ("Skelder"), config.settings());

    ::unsetenv ("XDG_CONFIG_HOME");
    // With the variable gone, the path falls back to .config in the home folder, which is the
    // test's own folder here.
    EXPECT_EQ (windowsize::settingsFile ("Skelder"), config.folder.getChildFile (".config/Kelvara/Skelder.settings"));

    // A relative folder is not a valid config home.
    ::setenv ("XDG_CONFIG_HOME", "relative/place", 1);
    EXPECT_EQ (windowsize::settingsFile ("Skelder"), config.folder.getChildFile (".config/Kelvara/Skelder.settings"));
}

TEST (WindowSize, LoadTable)
{
    struct Case { const char* what; juce::String text; float expected; };

    // Nesting of 5000 levels could exhaust the stack of a recursive parser, so loading has to give
    // 1.0 without following it down.
    juce::String deep = "<?xml version=\"1.0\"?>\n<PROPERTIES>";
    for (int i = 0; i < 5000; ++i)
        deep << "<a>";
    deep << "<VALUE name=\"windowScale\" val=\"1.5\"/>";
    for (int i = 0; i < 5000; ++i)
        deep << "</a>";
    deep << "</PROPERTIES>";

    // A readable 1.5 comes before 70 KiB of padding, so getting 1.0 shows that the size alone
    // makes the file refused.
    juce::String oversized = valueFile ("1.5").replace ("</PROPERTIES>",
        "<VALUE name=\"pad\" val=\"" + juce::String::repeatedString ("x", 70 * 1024) + "\"/></PROPERTIES>");

    // A finite number is limited to 0.75 to 2, and text without a leading number counts as 0,
    // which gives 0.75. NaN, infinity, overflow and refused files give 1.0. For example, 3e38
    // still fits a float and becomes 2.0, while 3.5e38 is beyond the largest float and gives 1.0.
    // Content inside an entry goes before its val attribute.
    const Case cases[] = {
        { "1.5", valueFile ("1.5"), 1.5f },
        { "5 clamps", valueFile ("5"), 2.0f },
        { "0.1 clamps", valueFile ("0.1"), 0.75f },
        { "nan", valueFile ("nan"), 1.0f },
        { "inf", valueFile ("inf"), 1.0f },
        { "beyond float", valueFile ("1e300"), 1.0f },
        { "just beyond float", valueFile ("3.5e38"), 1.0f },
        { "below float", valueFile ("-3.5e38"), 1.0f },
        { "largest floats clamp", valueFile ("3e38"), 2.0f },
        { "text reads as 0", valueFile ("big"), 0.75f },
        { "e5", valueFile ("e5"), 0.75f },
        { "-", valueFile ("-"), 0.75f },
        { ".", valueFile ("."), 0.75f },
        { "+", valueFile ("+"), 0.75f },
        { "E", valueFile ("E"), 0.75f },
        { "-n", valueFile ("-n"), 0.75f },
        { "underflow reads as 0", valueFile ("1e-999"), 0.75f },
        { "long exponent underflows", valueFile ("1e-" + juce::String::repeatedString ("9", 400)), 0.75f },
        { "long exponent overflows", valueFile ("1e" + juce::String::repeatedString ("9", 400)), 1.0f },
        { "long digit run overflows", valueFile ("1" + juce::String::repeatedString ("0", 400)), 1.0f },
        { "long fraction", valueFile ("1." + juce::String::repeatedString ("4", 400)), 1.4444444f },
        { "-inf", valueFile ("-inf"), 1.0f },
        { "-nan", valueFile ("-nan"), 1.0f },
        { "leading number of a text", valueFile (" 1.25x"), 1.25f },
        { "exponent needs digits", valueFile ("1.5e"), 1.5f },
        { "signed exponent", valueFile ("15e-1"), 1.5f },
        { "the last of two entries", valueFile ("1.5").replace ("</PROPERTIES>",
              "  <VALUE name=\"windowScale\" val=\"1.25\"/>\n</PROPERTIES>"), 1.25f },
        { "a later unreadable entry", valueFile ("1.5").replace ("</PROPERTIES>",
              "  <VALUE name=\"windowScale\" val=\"e5\"/>\n</PROPERTIES>"), 0.75f },
        { "text inside the entry", "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"windowScale\">1.5</VALUE></PROPERTIES>", 1.5f },
        { "element inside the entry", "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"windowScale\" val=\"1.5\"><x/></VALUE></PROPERTIES>", 0.75f },
        { "no key", "<?xml version=\"1.0\"?>\n<PROPERTIES/>\n", 1.0f },
        { "junk", "\x01\x02 not a settings file {", 1.0f },
        { "doctype", "<!DOCTYPE x [<!ENTITY a \"1.5\">]>" + valueFile ("1.5"), 1.0f },
        { "deep nesting", deep, 1.0f },
        { "oversized", oversized, 1.0f },
    };

    for (const auto& c : cases)
    {
        // A new configuration for each case, so no file from the case before can affect the
        // result.
        TempConfig config;
        writeSettings (config, c.text);
        EXPECT_FLOAT_EQ (windowsize::load ("Skelder"), c.expected) << c.what;
    }

    TempConfig empty;
    EXPECT_FLOAT_EQ (windowsize::load ("Skelder"), 1.0f) << "no file";
    EXPECT_FALSE (empty.settings().exists()) << "loading writes nothing";
}

TEST (WindowSize, SaveWritesFourDecimalsAndClamps)
{
    struct Case { float scale; const char* stored; };
    // Values are limited before they are stored: 9 becomes 2.0000 and 0.2 becomes 0.7500. 4 / 3 is
    // cut to 1.3333.
    const Case cases[] = { { 1.25f, "1.2500" }, { 0.75f, "0.7500" }, { 4.0f / 3.0f, "1.3333" },
                           { 9.0f, "2.0000" }, { 0.2f, "0.7500" } };

    TempConfig config;
    for (const auto& c : cases)
    {
        windowsize::save ("Skelder", c.scale);
        auto xml = juce::parseXML (config.settings());
        ASSERT_NE (xml, nullptr);
        auto* value = xml->getChildByAttribute ("name", "windowScale");
        ASSERT_NE (value, nullptr);
        EXPECT_EQ (value->getStringAttribute ("val"), c.stored);
        // Compared with the stored text rather than the scale passed in, because four decimals
        // lose precision: 4 / 3 comes back as 1.3333.
        EXPECT_FLOAT_EQ (windowsize::load ("Skelder"), juce::String (c.stored).getFloatValue());
    }
}

TEST (WindowSize, SaveReplacesARefusedFileAndIgnoresAFailedWrite)
{
    {
        TempConfig config;
        juce::String deep;
        for (int i = 0; i < 5000; ++i)
            deep << "<a>";
        // Saving must not depend on reading the old file, or one that loading refuses would block
        // the setting for good.
        writeSettings (config, deep);
        windowsize::save ("Skelder", 1.5f);
        EXPECT_FLOAT_EQ (windowsize::load ("Skelder"), 1.5f);
    }
    {
        TempConfig config;
        // The config folder is a file: nothing can be written, and nothing throws.
        ASSERT_TRUE (config.configFolder.replaceWithText ("x"));
        windowsize::save ("Skelder", 1.5f);
        // The failed save reports nothing, so the default of 1.0 is the sign that nothing was
        // stored.
        EXPECT_FLOAT_EQ (windowsize::load ("Skelder"), 1.0f);
    }
}
