/*
 * Runs the two install routes as child processes that write below a temporary folder, then checks
 * the files they leave and loads the VST3 and LV2 bundles through JUCE's own format classes. The
 * fixture makes a new root and points HOME into it before each test body, so the per-user route
 * and the LV2 format both resolve the home folder there. The tests share their install and load
 * steps through the fixture's helpers and differ in the route, in repeating the install, and in
 * removing it again.
 */
#include <gtest/gtest.h>

#include "PluginInfo.h"
#include "support/BuiltPlugin.h"
#include "support/ChildRun.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <unistd.h>

// Installing the built plug-in the way a user does (cmake --install, scripts/install.sh
// --user) into temporary folders, then finding and loading it there the way hosts do.

namespace
{
    // Two steps up from the test data folder, so that folder must stay two levels below the one
    // that holds scripts/install.sh.
    const juce::File sourceDir = juce::File (SKELDER_TEST_DATA_DIR).getParentDirectory().getParentDirectory();
    const juce::String bundleName = juce::String (skld::info::productName);

    using skld::test::runChild;
    using Outcome = skld::test::ChildRun;

    // Lists a folder in two passes, because the first leaves hidden entries out and the second
    // picks up only hidden names that start with .skelder-. A hidden entry with another name is
    // therefore not reported.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            names.add (f.getFileName());
        // Leftovers of an install are hidden: look for those too.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".skelder-*"))
            names.add (f.getFileName());
        // The order of a directory listing is not defined, and the tests compare whole arrays.
        names.sort (false);
        return names;
    }

    struct Install : testing::Test
    {
        // Supplies only an unused path. SetUp turns that path into a folder, and TearDown has to
        // delete it recursively, since deleting it like a single file fails once it has contents.
        juce::TemporaryFile scratch { "skelder-install" };
        juce::File root;

        void SetUp() override
        {
            // A skip here bypasses the test body, but TearDown still runs.
            if (! skld::test::builtVst3Bundle().exists())
                GTEST_SKIP() << "no plug-in formats in this build";
            root = scratch.getFile();
            ASSERT_TRUE (root.createDirectory());
            // JUCE resolves "~" (the LV2 format's ~/.lv2) through HOME.
            setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
            root.getChildFile ("home").createDirectory();
        }

        void TearDown() override
        {
            // After a skip root is still an empty File, which does not exist, so nothing is
            // deleted.
            if (root.exists())
                root.deleteRecursively();
        }

        // Returns the prefix even when the install failed. The check has to be an EXPECT, because
        // ASSERT macros cannot be used in a function that returns a value. Calling it again
        // installs over the same prefix.
        juce::File installToPrefix()
        {
            const auto prefix = root.getChildFile ("usr");
            const auto result = runChild ({ "cmake", "--install", SKELDER_BINARY_DIR, "--prefix", prefix.getFullPathName() });
            EXPECT_EQ (result.exitCode, 0) << result.output;
            return prefix;
        }

        // Passes the script its settings through the environment. Unlike installToPrefix it checks
        // nothing itself, so the caller has to look at the exit code.
        Outcome installForUser()
        {
            setenv ("SKELDER_NO_BUILD", "1", 1);
            setenv ("SKELDER_BUILD_DIR", SKELDER_BINARY_DIR, 1);
            return runChild ({ "bash", sourceDir.getChildFile ("scripts/install.sh").getFullPathName(), "--user" });
        }

        // Goes through a host's steps in order: search, describe, instantiate. Exactly one hit is
        // required, so a second bundle left in the folder fails here. A failed ASSERT leaves only
        // this helper, and the calling test carries on.
        static void expectVst3Loads (const juce::File& folder)
        {
            juce::VST3PluginFormat format;
            const auto found = format.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), true, false);
            ASSERT_EQ (found.size(), 1) << found.joinIntoString (", ");
            EXPECT_TRUE (juce::File (found[0]).isAChildOf (folder));

            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile (types, found[0]);
            ASSERT_EQ (types.size(), 1);
            EXPECT_EQ (types[0]->name, bundleName);
            juce::String error;
            auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
            ASSERT_NE (instance, nullptr) << error;
            EXPECT_EQ (instance->getName(), bundleName);
        }

        // LV2 plug-ins are identified by URI, not by path, so there is no location to compare with
        // the folder as the VST3 helper does. The search result only has to contain the URI.
        static void expectLv2Loads (const juce::File& folder)
        {
            juce::LV2PluginFormat format;
            const auto uris = format.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), true, false);
            ASSERT_TRUE (uris.contains (skld::info::lv2Uri)) << uris.joinIntoString (", ");

            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile (types, skld::info::lv2Uri);
            ASSERT_EQ (types.size(), 1);
            juce::String error;
            auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
            ASSERT_NE (instance, nullptr) << error;
            EXPECT_EQ (instance->getName(), bundleName);
        }
    };
}

TEST_F (Install, PrefixGetsTheStandardFoldersAndHostsLoadThePlugin)
{
    const auto prefix = installToPrefix();
    EXPECT_TRUE (prefix.getChildFile ("lib/vst3/" + bundleName + ".vst3").isDirectory());
    EXPECT_TRUE (prefix.getChildFile ("lib/lv2/" + bundleName + ".lv2/manifest.ttl").existsAsFile());
    EXPECT_TRUE (prefix.getChildFile ("bin/skelder").existsAsFile());
    // Existing is not enough: access returns 0 only if this user may also execute the file.
    EXPECT_EQ (access (prefix.getChildFile ("bin/skelder").getFullPathName().toRawUTF8(), X_OK), 0);

    const auto entry = prefix.getChildFile ("share/applications/skelder.desktop").loadFileAsString();
    // The entry must name the program by its full path under this prefix, in quotes, so the path
    // has to match the place the install really went to.
    EXPECT_TRUE (entry.contains ("Exec=\"" + prefix.getChildFile ("bin/skelder").getFullPathName() + "\"")) << entry;
    EXPECT_TRUE (entry.contains ("Name=" + bundleName));

    expectVst3Loads (prefix.getChildFile ("lib/vst3"));
    expectLv2Loads (prefix.getChildFile ("lib/lv2"));
}

TEST_F (Install, InstallingTwiceLeavesOneCopyAndTheManifestListsIt)
{
    const auto prefix = installToPrefix();
    const auto vst3 = prefix.getChildFile ("lib/vst3");
    const auto lv2 = prefix.getChildFile ("lib/lv2");
    // A stale file inside the old bundle must not survive the new install.
    vst3.getChildFile (bundleName + ".vst3/stale.txt").replaceWithText ("old");
    installToPrefix();

    // Comparing the whole listing also catches hidden .skelder- leftovers, which namesIn adds.
    EXPECT_EQ (namesIn (vst3), juce::StringArray (bundleName + ".vst3"));
    EXPECT_EQ (namesIn (lv2), juce::StringArray (bundleName + ".lv2"));
    EXPECT_FALSE (vst3.getChildFile (bundleName + ".vst3/stale.txt").exists());

    juce::StringArray listed;
    listed.addLines (juce::File (SKELDER_BINARY_DIR).getChildFile ("install_manifest.txt").loadFileAsString());
    // An empty line would become an empty File, which does not exist, and would fail the loop
    // below.
    listed.removeEmptyStrings();
    EXPECT_TRUE (listed.contains (prefix.getChildFile ("bin/skelder").getFullPathName()));
    EXPECT_TRUE (listed.contains (lv2.getChildFile (bundleName + ".lv2/manifest.ttl").getFullPathName()));
    // Each listed path must be a file now, so a name that was used only during the install must
    // not appear in the list.
    for (const auto& path : listed)
        EXPECT_TRUE (juce::File (path).existsAsFile()) << path;
    expectVst3Loads (vst3);
}

TEST_F (Install, UserInstallGoesToTheHomeFoldersAndUninstallsFromItsList)
{
    const auto home = root.getChildFile ("home");
    // The second pass installs over the first, so the listings below also show that a repeat adds
    // no extra entries.
    for (int i = 0; i < 2; ++i)
    {
        const auto result = installForUser();
        ASSERT_EQ (result.exitCode, 0) << result.output;
    }
    EXPECT_EQ (namesIn (home.getChildFile (".vst3")), juce::StringArray (bundleName + ".vst3"));
    EXPECT_EQ (namesIn (home.getChildFile (".lv2")), juce::StringArray (bundleName + ".lv2"));
    EXPECT_TRUE (home.getChildFile (".local/bin/skelder").existsAsFile());
    EXPECT_TRUE (home.getChildFile (".local/share/applications/skelder.desktop").existsAsFile());
    expectVst3Loads (home.getChildFile (".vst3"));
    expectLv2Loads (home.getChildFile (".lv2"));

    // An LV2 host outside JUCE sees it too, where lilv's tools are installed.
    if (juce::File ("/usr/bin/lv2ls").existsAsFile())
    {
        // With LV2_PATH set, lilv searches that path in place of its default folders, so a copy
        // installed elsewhere on the machine cannot satisfy the check.
        setenv ("LV2_PATH", home.getChildFile (".lv2").getFullPathName().toRawUTF8(), 1);
        const auto listed = runChild ({ "/usr/bin/lv2ls" });
        EXPECT_TRUE (listed.output.contains (skld::info::lv2Uri)) << listed.output;
    }

    // HOME still points into the scratch folder, so the uninstall works on the files installed
    // above.
    const auto removed = runChild ({ "bash", sourceDir.getChildFile ("scripts/install.sh").getFullPathName(), "--user", "--uninstall" });
    ASSERT_EQ (removed.exitCode, 0) << removed.output;
    EXPECT_FALSE (home.getChildFile (".vst3/" + bundleName + ".vst3").exists());
    EXPECT_FALSE (home.getChildFile (".lv2/" + bundleName + ".lv2").exists());
    EXPECT_FALSE (home.getChildFile (".local/bin/skelder").exists());
    EXPECT_FALSE (home.getChildFile (".local/share/applications/skelder.desktop").exists());
}
