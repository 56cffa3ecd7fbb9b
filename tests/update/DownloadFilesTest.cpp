#include "ScratchTemp.h"

#include "update/DownloadFiles.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kelvara::update
{
    namespace
    {
        std::string text (const juce::String& s) { return s.toStdString(); }

        // Uses lstat, so a link would report its own mode and not its target's. If the call fails,
        // info stays zeroed and the result is 0, which cannot pass for the expected 0700.
        mode_t modeOf (const juce::File& f)
        {
            struct stat info {};
            ::lstat (f.getFullPathName().toRawUTF8(), &info);
            return info.st_mode & 0777;
        }

        // The temporary and cache folders are pointed at a scratch folder for each test.
        class UpdateDownloadFiles : public ::testing::Test
        {
        protected:
            // The order of these three matters, as each path is built from the member above it.
            // None of them creates base; that is left to makeDownloadFolder or to the test.
            testing::ScratchTemp temp;
            const juce::File scratch { temp.folder };
            const juce::File base { scratch.getChildFile ("Kelvara Updates") };
        };
    }

    TEST_F (UpdateDownloadFiles, EachDownloadGetsItsOwnPrivateFolder)
    {
        const auto first = makeDownloadFolder ("Skelder");
        const auto second = makeDownloadFolder ("Skelder");

        ASSERT_NE (first, juce::File());
        ASSERT_NE (second, juce::File());
        EXPECT_NE (first, second);

        for (const auto& f : { first, second })
        {
            EXPECT_EQ (f.getParentDirectory(), base);
            EXPECT_TRUE (f.isDirectory());
            EXPECT_EQ (f.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

            const auto name = f.getFileName();
            EXPECT_TRUE (name.startsWith ("Skelder-")) << name;
            EXPECT_TRUE (name.fromFirstOccurrenceOf ("-", false, false).containsOnly ("0123456789abcdef")) << name;
            // "Skelder-" has 8 characters, so 9 asks for at least one digit after the dash. The
            // check above needs this, because containsOnly also holds for an empty string.
            EXPECT_GE (name.length(), 9);
        }

        // The shared parent must be as private as the new folder, for whoever can write to the
        // parent can rename or replace what is in it.
        EXPECT_EQ (modeOf (base), 0700u);
        EXPECT_EQ (modeOf (first), 0700u);
    }

    TEST_F (UpdateDownloadFiles, ASharedOrForeignFolderIsNeverFollowed)
    {
        // A folder of ours that others could enter is made private again.
        ASSERT_TRUE (base.createDirectory().wasOk());
        ::chmod (base.getFullPathName().toRawUTF8(), 0777);
        EXPECT_NE (makeDownloadFolder ("Skelder"), juce::File());
        EXPECT_EQ (modeOf (base), 0700u);
        base.deleteRecursively();

        // A link planted in its place (say, into another user's folder) is refused.
        const auto elsewhere = scratch.getChildFile ("elsewhere");
        elsewhere.createDirectory();
        // Called on the target, with the link's path as argument: base becomes a link to
        // elsewhere. The empty elsewhere checked below shows that nothing was created through it.
        ASSERT_TRUE (elsewhere.createSymbolicLink (base, true));

        juce::String why;
        EXPECT_EQ (makeDownloadFolder ("Skelder", &why), juce::File());
        EXPECT_EQ (text (why), text (base.getFullPathName()) + " is not a folder of this user");
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        base.deleteFile();

        // A plain file, and a folder owned by someone else.
        base.replaceWithText ("x");
        EXPECT_EQ (makeDownloadFolder ("Skelder"), juce::File());
        base.deleteFile();

        // (Handing a folder to another user needs root, as the tests normally run.)
        ASSERT_TRUE (base.createDirectory().wasOk());

        // Gives base to the next user id and leaves its group alone (-1). Without root the call
        // fails and the two expectations inside are skipped, not failed.
        if (::chown (base.getFullPathName().toRawUTF8(), ::geteuid() + 1, (gid_t) -1) == 0)
        {
            EXPECT_EQ (makeDownloadFolder ("Skelder"), juce::File());
            EXPECT_EQ (downloadsFolder(), juce::File());
        }
    }

    // Downloads go to the user's cache folder, never to the temporary folder that all users
    // share, where a folder of the same name made first by someone else would block them.
    TEST_F (UpdateDownloadFiles, TheFolderIsInTheUsersOwnCache)
    {
        const auto home = scratch.getChildFile ("home");
        const auto tmp = scratch.getChildFile ("tmp");
        home.createDirectory();
        tmp.createDirectory();
        const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("TMPDIR", tmp.getFullPathName().toRawUTF8(), 1);

        // Someone else's folder of that name in the temporary folder (made by another user
        // where the tests may hand it over, as root) is not in the way.
        const auto shared = tmp.getChildFile ("Kelvara Updates");
        ASSERT_TRUE (shared.createDirectory().wasOk());
        ::chown (shared.getFullPathName().toRawUTF8(), ::geteuid() + 1, (gid_t) -1);

        struct Case { const char* what; juce::String xdg; juce::File parent; };   // xdg empty: unset
        const Case cases[] = {
            { "$XDG_CACHE_HOME", scratch.getChildFile ("xdg").getFullPathName(), scratch.getChildFile ("xdg") },
            { "no $XDG_CACHE_HOME: ~/.cache, made private", {}, home.getChildFile (".cache") },
            { "a relative $XDG_CACHE_HOME is ignored", "relative/cache", home.getChildFile (".cache") },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);

            if (c.xdg.isNotEmpty())
                setenv ("XDG_CACHE_HOME", c.xdg.toRawUTF8(), 1);
            else
                unsetenv ("XDG_CACHE_HOME");

            const auto expected = text (c.parent.getChildFile ("Kelvara Updates").getFullPathName());
            const auto folder = makeDownloadFolder ("Skelder");
            ASSERT_NE (folder, juce::File());
            EXPECT_EQ (text (folder.getParentDirectory().getFullPathName()), expected);
            EXPECT_EQ (text (downloadsFolder().getFullPathName()), expected);
            EXPECT_EQ (modeOf (folder.getParentDirectory()), 0700u);
            EXPECT_EQ (shared.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        }

        EXPECT_EQ (modeOf (home.getChildFile (".cache")), 0700u);
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("relative").exists());
        setenv ("HOME", previousHome.toRawUTF8(), 1);
    }

    TEST_F (UpdateDownloadFiles, EarlierDownloadsOfTheProductAreRemoved)
    {
        const auto a = makeDownloadFolder ("Skelder");
        const auto b = makeDownloadFolder ("Skelder");
        const auto other = makeDownloadFolder ("Other");
        // Gives one folder some content, so the removal has to cope with folders that are not
        // empty.
        a.getChildFile ("Skelder-1.0.pkg").replaceWithText ("old");

        // A link among them is removed as a link; what it points at is untouched.
        const auto outside = scratch.getChildFile ("keep");
        outside.createDirectory();
        outside.getChildFile ("precious").replaceWithText ("keep me");
        // The name starts with "Skelder-" like a real download folder, so the clean-up for that
        // product comes across the link.
        outside.createSymbolicLink (base.getChildFile ("Skelder-link"), true);

        deleteEarlierDownloads ("Skelder");
        EXPECT_FALSE (a.exists());
        EXPECT_FALSE (b.exists());
        // exists() follows links, and outside is still there, so false means that the link itself
        // is gone.
        EXPECT_FALSE (base.getChildFile ("Skelder-link").exists());
        EXPECT_TRUE (other.isDirectory());
        EXPECT_TRUE (outside.getChildFile ("precious").existsAsFile());

        // Only folders inside the downloads folder are deleted by the download code.
        EXPECT_FALSE (deleteDownloadFolder (outside));
        EXPECT_TRUE (outside.isDirectory());
        EXPECT_TRUE (deleteDownloadFolder (other));
        EXPECT_FALSE (other.exists());
    }

    TEST_F (UpdateDownloadFiles, InstallerFileNames)
    {
        const auto v = *Version::parse ("1.1.0");
        EXPECT_EQ (text (installerFileName ("Skelder", v, "mac-universal")), "Skelder-1.1.0.pkg");
        EXPECT_EQ (text (installerFileName ("Skelder", v, "win-x64")), "Skelder-1.1.0-Setup.exe");
        // A leading v is dropped and no missing parts are filled in: "v2" becomes 2, not 2.0.0.
        EXPECT_EQ (text (installerFileName ("Skelder", *Version::parse ("v2"), "macos")), "Skelder-2.pkg");
    }

    TEST_F (UpdateDownloadFiles, HashingIsTheFilesSha256AndStopsWhenCancelled)
    {
        const auto file = scratch.getChildFile ("blob");
        // An odd size, so reading in even-sized pieces ends with a shorter one that must be hashed
        // too.
        juce::MemoryBlock data (1000003);
        juce::Random r (7);
        r.fillBitsRandomly (data.getData(), data.getSize());
        file.replaceWithData (data.getData(), data.getSize());

        EXPECT_EQ (text (sha256Of (file)), text (juce::SHA256 (data).toHexString()));
        EXPECT_EQ (text (sha256Of (scratch.getChildFile ("missing"))), "");

        const auto empty = scratch.getChildFile ("empty");
        empty.create();
        // The digest of zero bytes: an empty file is hashed like any other and is not treated as a
        // failure.
        EXPECT_EQ (text (sha256Of (empty)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

        // Asked once per piece: stopping after the second piece reads no further.
        int asked = 0;
        // Answers false, false, then true, so two pieces are read and the third question ends the
        // work. The file must span at least three pieces for this to hold.
        EXPECT_EQ (text (sha256Of (file, [&] { return ++asked > 2; })), "");
        EXPECT_EQ (asked, 3);
    }

    TEST_F (UpdateDownloadFiles, AWrongDownloadIsRefusedAndDeleted)
    {
        const auto folder = makeDownloadFolder ("Skelder");
        const auto file = folder.getChildFile ("Skelder-1.1.0.pkg");
        const juce::String contents = "installer bytes";
        // Digest and size are taken from the UTF-8 bytes, which is what replaceWithText writes.
        // The text has no line break, which that call could convert.
        const auto digest = juce::SHA256 (contents.toRawUTF8(), contents.getNumBytesAsUTF8()).toHexString();
        const auto size = (juce::int64) contents.getNumBytesAsUTF8();

        struct Case { const char* what; Installer signedEntry; DownloadCheck result; };
        // Each refused row is wrong in one respect only. The wrong digest keeps the right size,
        // and the wrong size (16 instead of 15) keeps the right digest, so neither check can hide
        // behind the other.
        const Case cases[] = {
            { "matches", { "", size, digest, "" }, DownloadCheck::matches },
            { "digest in capitals still matches", { "", size, digest.toUpperCase(), "" }, DownloadCheck::matches },
            { "wrong digest", { "", size, juce::String::repeatedString ("0", 64), "" }, DownloadCheck::mismatch },
            { "wrong size", { "", size + 1, digest, "" }, DownloadCheck::mismatch },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // Needed on each pass, because a refused case has just deleted the folder.
            folder.createDirectory();
            file.replaceWithText (contents);
            EXPECT_EQ (checkDownload (file, c.signedEntry), c.result);

            // A refused download is deleted with its folder, never left to be opened.
            EXPECT_EQ (file.existsAsFile(), c.result == DownloadCheck::matches);
            EXPECT_EQ (folder.exists(), c.result == DownloadCheck::matches);
        }

        // A cancelled check deletes nothing.
        folder.createDirectory();
        file.replaceWithText (contents);
        const Installer signedEntry { "", size, digest, "" };
        // The contents would match, yet the stop request decides the result. Cancelled is kept
        // apart from mismatch because only a mismatch costs the user the file.
        EXPECT_EQ (checkDownload (file, signedEntry, [] { return true; }), DownloadCheck::cancelled);
        EXPECT_TRUE (file.existsAsFile());

        // A missing file does not match.
        file.deleteFile();
        EXPECT_EQ (checkDownload (file, signedEntry), DownloadCheck::mismatch);
    }
}
