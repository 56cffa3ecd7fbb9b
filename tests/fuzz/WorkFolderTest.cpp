#include "../../fuzz/WorkFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/wait.h>
#include <thread>

namespace
{
// Points the temporary folder at an empty one of the test's own for its duration.
struct WorkFolderFixture : ::testing::Test
{
    juce::String oldTemp;
    bool hadTemp = false;
    juce::File temp;

    void SetUp() override
    {
        char path[] = "/tmp/skelder-workfolder-test-XXXXXX";
        ASSERT_NE (::mkdtemp (path), nullptr);
        temp = juce::File (path);
        if (const char* t = std::getenv ("TMPDIR"))
        {
            hadTemp = true;
            oldTemp = t;
        }
        ::setenv ("TMPDIR", path, 1);
    }

    void TearDown() override
    {
        if (hadTemp)
            ::setenv ("TMPDIR", oldTemp.toRawUTF8(), 1);
        else
            ::unsetenv ("TMPDIR");
        temp.deleteRecursively();
    }

    // Runs `body` in a child process and waits for it (at most a minute); its exit status.
    template <typename Body>
    static int inChild (Body&& body)
    {
        const pid_t pid = ::fork();
        if (pid == 0)
            body();
        int status = 0;
        for (int i = 0; i < 600; ++i)
        {
            if (::waitpid (pid, &status, WNOHANG) == pid)
                return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
        return -1;
    }

    juce::Array<juce::File> leftovers() const
    {
        return temp.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    }
};
} // namespace

TEST_F (WorkFolderFixture, AProcessThatExitsRemovesItsFolder)
{
    // The child reports through its exit status whether it could write into its folder.
    const int status = inChild ([] {
        const auto& folder = fuzzwork::folder();
        const bool wrote = folder.getParentDirectory() == juce::File::getSpecialLocation (juce::File::tempDirectory)
                           && folder.getFileName() == "skelder-fuzz-" + juce::String (::getpid())
                           && folder.getChildFile ("input.skelderpreset").replaceWithText ("x");
        std::exit (wrote ? 0 : 3);
    });
    EXPECT_EQ (status, 0);
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers()[0].getFullPathName();
}

TEST_F (WorkFolderFixture, FoldersOfProcessesThatAreGoneAreRemovedAtExit)
{
    // A worker killed before it could exit leaves its folder behind...
    const int killed = inChild ([] {
        fuzzwork::folder().getChildFile ("saved.skelderpreset").replaceWithText ("x");
        ::_exit (9);
    });
    ASSERT_EQ (killed, 9);
    ASSERT_EQ (leftovers().size(), 1);

    // ... and the next process that exits after asking for the removal (as every target
    // does when it starts) removes it, but no folder of a running process and nothing else.
    const auto running = temp.getChildFile ("skelder-fuzz-" + juce::String (::getpid()));
    const auto other = temp.getChildFile ("skelder-fuzz-notes");
    ASSERT_TRUE (running.createDirectory() && other.createDirectory());
    EXPECT_EQ (inChild ([] {
                   fuzzwork::removeFoldersAtExit();
                   std::exit (0);
               }),
               0);
    const auto left = leftovers();
    EXPECT_EQ (left.size(), 2);
    EXPECT_TRUE (left.contains (running) && left.contains (other));
}
