/*
 * Drives `Connection` against a small HTTP server on this machine and checks what callers get
 * back: status, reason text, body or file. Each test gives the server a function that maps a
 * request target to a reply, makes requests through `get` or `download`, then often reads the
 * server's recorded targets to prove what was or was not asked for. `get` returns the body in
 * memory under a size cap, while `download` writes to a file and is held to an expected size. The
 * digest is a separate step: `checkDownload` runs on the finished file. Data captured by reference
 * in a reply function is declared before its server, so it outlives it.
 */
#include "LocalHttpServer.h"
#include "ScratchTemp.h"

#include "update/Connection.h"
#include "update/DownloadFiles.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <thread>

namespace kelvara::update
{
    namespace
    {
        using testing::HttpReply;
        using testing::LocalHttpServer;

        // The same length and seed give the same bytes, and another seed gives other contents of
        // equal length, which the wrong-digest test relies on. Zero bytes can occur, so the result
        // must be handled with its size and not as a C string.
        std::string bytes (size_t n, unsigned seed = 1)
        {
            std::string s (n, '\0');
            juce::Random r ((juce::int64) seed);

            for (auto& c : s)
                c = (char) r.nextInt (256);

            return s;
        }

        // Turns a JUCE string into a standard one, so that comparisons with literals print
        // readably when they fail.
        std::string text (const juce::String& s) { return s.toStdString(); }

        // Every request goes to this machine only; a proxy from the environment must not
        // see it.
        class UpdateConnection : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                // Both spellings are set because HTTP clients differ in which one they read. The
                // last argument replaces a value already in the environment.
                setenv ("no_proxy", "127.0.0.1,localhost", 1);
                setenv ("NO_PROXY", "127.0.0.1,localhost", 1);
            }

            // Must stay declared before `scratch`, whose initialiser reads `temp.folder`; members
            // are built in declaration order.
            testing::ScratchTemp temp;
            const juce::File scratch { temp.folder };
        };
    }

    TEST_F (UpdateConnection, GetFetchesTheListWithoutCaching)
    {
        const std::string list = "{\"format\": \"kelvara-update-manifest/1\"}";
        LocalHttpServer server ([&] (const std::string&) { return HttpReply { 200, {}, list }; });

        Connection c;
        const auto got = c.get (server.url ("/updates/manifest.json"), 1048576);
        EXPECT_EQ (got.status, 200);
        EXPECT_TRUE (got.err.isEmpty()) << got.err;
        EXPECT_EQ (got.body.toString().toStdString(), list);
        EXPECT_EQ (c.stream, nullptr);   // released after the request

        // Asserted, not just expected, because the lines below index the first element.
        ASSERT_EQ (server.heads().size(), 1u);
        EXPECT_EQ (server.targets()[0], "/updates/manifest.json");
        EXPECT_NE (server.heads()[0].find ("GET /updates/manifest.json"), std::string::npos);
        EXPECT_NE (server.heads()[0].find ("Cache-Control: no-cache"), std::string::npos);
    }

    TEST_F (UpdateConnection, FailedRepliesGiveTheirReason)
    {
        // "/elsewhere" falls through to the 200 reply, so a redirect that was followed would show
        // up both as status 200 and as an extra recorded target.
        LocalHttpServer server ([] (const std::string& target)
        {
            if (target == "/missing")
                return HttpReply { 404, {}, "not here" };

            if (target == "/moved")
                return HttpReply { 302, { "Location: /elsewhere" }, "" };

            return HttpReply { 200, {}, "the redirect target" };
        });

        Connection c;
        const auto missing = c.get (server.url ("/missing"), 1000);
        EXPECT_EQ (missing.status, 404);
        EXPECT_EQ (text (missing.err), "the update server answered 404");
        // The server did send "not here", but the text of an error reply is not handed on as a
        // body.
        EXPECT_EQ (missing.body.getSize(), 0u);

        // A redirect is never followed: it ends with its own status.
        const auto moved = c.get (server.url ("/moved"), 1000);
        EXPECT_EQ (moved.status, 302);
        EXPECT_EQ (text (moved.err), "the update server answered 302");

        const auto movedDownload = c.download (server.url ("/moved"), scratch.getChildFile ("f"), 10, {});
        EXPECT_EQ (text (movedDownload.err), "the update server answered 302");
        // A refused download must not leave a file behind, not even an empty one.
        EXPECT_FALSE (scratch.getChildFile ("f").exists());

        for (const auto& t : server.targets())
            EXPECT_NE (t, "/elsewhere");

        // Nothing listening: no connection.
        Connection none;
        const auto refused = none.get ("http://127.0.0.1:1/x", 1000);
        // Status 0 means no HTTP reply arrived at all, which sets this apart from a server that
        // answered with an error.
        EXPECT_EQ (refused.status, 0);
        EXPECT_EQ (text (refused.err), "no answer from the update server (are you online?)");
    }

    TEST_F (UpdateConnection, ReplyOverTheCapIsRefused)
    {
        // One byte over the cap of 1048576. "/exact" drops the first byte and lands on the cap
        // itself, which must still be accepted, so the two requests pin the limit from both sides.
        const auto big = std::string ((size_t) 1048577, 'x');
        LocalHttpServer server ([&] (const std::string& target)
        {
            return HttpReply { 200, {}, target == "/exact" ? big.substr (1) : big };
        });

        Connection c;
        const auto over = c.get (server.url ("/over"), 1048576);
        EXPECT_EQ (text (over.err), "the reply was too large");

        const auto exact = c.get (server.url ("/exact"), 1048576);
        EXPECT_TRUE (exact.err.isEmpty()) << exact.err;
        EXPECT_EQ (exact.body.getSize(), 1048576u);
    }

    TEST_F (UpdateConnection, InstallerIsStreamedToItsFileAndVerified)
    {
        const auto payload = bytes (300000);
        // Sent in pieces of 20000 bytes, 15 in all, so the body cannot arrive in one go and
        // progress has something to report.
        LocalHttpServer server ([&] (const std::string&) { return HttpReply { 200, {}, payload, -1, 20000 }; });

        const auto file = scratch.getChildFile ("Skelder-1.1.0.pkg");
        // The target already exists, so the download has to replace it; appending would leave
        // 300012 bytes instead of 300000.
        file.replaceWithText ("old contents");

        std::vector<juce::int64> reports;
        Connection c;
        const auto got = c.download (server.url ("/s.pkg"), file, (juce::int64) payload.size(),
                                     [&] (juce::int64 n) { reports.push_back (n); return true; });
        EXPECT_EQ (got.status, 200);
        EXPECT_TRUE (got.err.isEmpty()) << got.err;
        EXPECT_EQ (got.body.getSize(), 0u);   // never held in memory
        EXPECT_EQ (file.getSize(), (juce::int64) payload.size());

        // `back()` on an empty vector is undefined, hence the assert. The reports are running
        // totals, not piece sizes: they may repeat but not fall, and the last equals the full
        // size.
        ASSERT_FALSE (reports.empty());
        EXPECT_TRUE (std::is_sorted (reports.begin(), reports.end()));
        EXPECT_EQ (reports.back(), (juce::int64) payload.size());

        juce::MemoryBlock onDisk;
        file.loadFileAsData (onDisk);
        EXPECT_TRUE (onDisk.matches (payload.data(), payload.size()));

        const auto digest = juce::SHA256 (payload.data(), payload.size()).toHexString();
        EXPECT_EQ (text (sha256Of (file)), text (digest));

        Installer signedEntry { server.url ("/s.pkg"), (juce::int64) payload.size(), digest, "" };
        EXPECT_EQ (checkDownload (file, signedEntry), DownloadCheck::matches);
        EXPECT_TRUE (file.existsAsFile());
    }

    TEST_F (UpdateConnection, ADownloadWithTheWrongDigestIsRefusedAndRemoved)
    {
        const auto payload = bytes (100000, 3);
        LocalHttpServer server ([&] (const std::string&) { return HttpReply { 200, {}, payload }; });

        // A real download folder is needed here instead of `scratch`, because a mismatch deletes
        // the folder along with the file.
        const auto folder = makeDownloadFolder ("Skelder");
        ASSERT_NE (folder, juce::File());
        const auto file = folder.getChildFile (installerFileName ("Skelder", *Version::parse ("1.1.0"), "mac-universal"));

        // The server's bytes are not the signed ones: same size, another digest.
        const Installer signedEntry { server.url ("/Skelder-1.1.0.pkg"), (juce::int64) payload.size(),
                                      juce::SHA256 (bytes (100000, 4).data(), 100000).toHexString(), "" };

        Connection c;
        const auto got = c.download (signedEntry.url, file, signedEntry.size, {});
        // The download succeeds, since `download` is given only the size, and that is right. The
        // wrong contents come to light only in `checkDownload`, so a caller must run it before
        // using the file.
        ASSERT_TRUE (got.err.isEmpty()) << got.err;
        ASSERT_EQ (file.getSize(), signedEntry.size);

        EXPECT_EQ (checkDownload (file, signedEntry), DownloadCheck::mismatch);
        EXPECT_FALSE (file.exists());
        EXPECT_FALSE (folder.exists());
    }

    TEST_F (UpdateConnection, DownloadsOfTheWrongLengthStop)
    {
        LocalHttpServer server ([] (const std::string& target)
        {
            if (target == "/longer")
                return HttpReply { 200, {}, std::string (2001, 'a') };

            if (target == "/cut")   // announces 2000 bytes, sends 1000, then hangs up
                return HttpReply { 200, {}, std::string (1000, 'b'), 2000, 0, 0, 300 };

            return HttpReply { 200, {}, std::string (1000, 'c') };
        });

        Connection c;
        const auto file = scratch.getChildFile ("f.pkg");

        const auto longer = c.download (server.url ("/longer"), file, 2000, {});
        EXPECT_EQ (text (longer.err), "the download is larger than the update list says");
        EXPECT_LE (file.getSize(), 2000);   // the piece that overran is not written

        const auto cut = c.download (server.url ("/cut"), file, 2000, {});
        EXPECT_EQ (text (cut.err), "the download stopped part way (1000 of 2000 bytes)");
        // Exactly 1000 bytes also shows that what the previous download left in the same file was
        // cleared first.
        EXPECT_EQ (file.getSize(), 1000);   // left for the caller, who deletes the folder

        // Unlike "/cut", this reply is complete by its own account; it is short only against the
        // 2000 bytes the caller expects, and gives the same reason.
        const auto shorter = c.download (server.url ("/short"), file, 2000, {});
        EXPECT_EQ (text (shorter.err), "the download stopped part way (1000 of 2000 bytes)");

        // A target that cannot be opened names its folder.
        const auto blocker = scratch.getChildFile ("not-a-folder");
        // A plain file stands where a folder is needed, so opening a file beneath it fails
        // whatever the user's rights. The expected size matches the reply, leaving the write as
        // the only thing that can fail.
        blocker.replaceWithText ("x");
        const auto unwritable = c.download (server.url ("/short"), blocker.getChildFile ("f.pkg"), 1000, {});
        EXPECT_EQ (text (unwritable.err), "could not write to " + text (blocker.getFullPathName()));
    }

    TEST_F (UpdateConnection, CancellingEndsTheRequestAndEveryLaterOne)
    {
        // A slow server: 100 bytes every 50 ms, so the whole reply would take 25 s.
        LocalHttpServer server ([] (const std::string&) { return HttpReply { 200, {}, std::string (50000, 's'), -1, 100, 50 }; });

        {
            Connection c;
            const auto started = juce::Time::getMillisecondCounter();
            // `get` blocks this thread, so the cancel has to come from another one. The 300 ms let
            // the request get under way, and the join must come before `c` goes out of scope
            // because the thread holds a reference to it.
            std::thread canceller ([&] { juce::Thread::sleep (300); c.cancel(); });
            const auto got = c.get (server.url ("/slow"), 1 << 20);
            canceller.join();

            EXPECT_EQ (text (got.err), "cancelled");
            // A wide margin for slow machines that is still far below the 25 s of a full reply.
            EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);

            // Once cancelled, a connection refuses further requests without contacting anyone.
            const auto again = c.get (server.url ("/again"), 100);
            EXPECT_EQ (text (again.err), "cancelled");
            EXPECT_EQ (again.status, 0);
        }

        for (const auto& t : server.targets())
            EXPECT_NE (t, "/again");
    }

    TEST_F (UpdateConnection, ProgressThatSaysStopCancelsTheDownload)
    {
        // The cast binds before the shift, giving 4194304 bytes, or 64 pieces of 65536 with a
        // pause between them. That leaves plenty unsent when the third report says stop.
        const auto size = (size_t) 4 << 20;
        LocalHttpServer server ([&] (const std::string&) { return HttpReply { 200, {}, std::string (size, 'p'), -1, 65536, 5 }; });

        Connection c;
        int calls = 0;
        const auto got = c.download (server.url ("/s.pkg"), scratch.getChildFile ("s.pkg"), (juce::int64) size,
                                     [&] (juce::int64) { return ++calls < 3; });
        EXPECT_EQ (text (got.err), "cancelled");
        // Reports one and two return true and the third returns false; a count of exactly 3 shows
        // that progress is not called again after it refuses.
        EXPECT_EQ (calls, 3);
        EXPECT_TRUE (c.cancelled);
        EXPECT_LT (scratch.getChildFile ("s.pkg").getSize(), (juce::int64) size);
    }
}

namespace kelvara::update
{
    // A reply that breaks off is a failed connection, never a short body: cut after its
    // first bytes (with or without an announced length), or trickling in slower than the
    // 100 bytes per second that the stream allows for the length of the time-out.
    TEST_F (UpdateConnection, RepliesThatBreakOffAreConnectionErrors)
    {
        const std::string full (2000, 'r');
        const auto firstBytes = full.substr (0, 1000);
        const juce::String brokenOff = Connection::brokenOffText;
        // Only the start of the reason is compared, because how many bytes got through before a
        // reset or a time-out varies from run to run.
        const juce::String partWay = "the download stopped part way (";

        struct Case
        {
            const char* what;
            HttpReply reply;
            juce::String getErr;        // empty: the body arrives whole
            juce::String downloadErr;   // the download's reason starts with this
        };

        // Builds a reply from the parts that vary between cases; the two flags are set by name
        // after the others.
        auto reply = [] (std::string body, long long declared, size_t piece, int pauseMs, bool announce, bool reset)
        {
            HttpReply r { 200, {}, std::move (body), declared, piece, pauseMs, 0 };
            r.announceLength = announce;
            r.resetAfterBody = reset;
            return r;
        };

        // The trickling case sends 10 bytes every 300 ms, about 33 per second, and would need a
        // minute to finish. In the case announcing 3000 bytes, all 2000 expected ones arrive, yet
        // the download must still fail: reaching the listed size does not excuse a broken reply.
        // With no announced length, an orderly close is the normal end of a body, so the last case
        // succeeds.
        const Case cases[] = {
            { "cut after 1000 of 2000 announced bytes", reply (firstBytes, 2000, 0, 0, true, false), brokenOff,
              partWay + "1000 of 2000 bytes)" },
            { "cut by a reset, no length announced", reply (firstBytes, -1, 0, 0, false, true), brokenOff, partWay },
            { "trickling below the speed limit", reply (full, -1, 10, 300, true, false), brokenOff, partWay },
            { "every byte the list names, but more announced", reply (full, 3000, 0, 0, true, false), brokenOff, brokenOff },
            { "no length announced, closed in order", reply (full, -1, 0, 0, false, false), {}, {} },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            LocalHttpServer server ([&] (const std::string&) { return c.reply; });

            Connection list;
            // Shortened so that the trickling case gives up quickly.
            list.timeoutMs = 1000;
            const auto got = list.get (server.url ("/list"), 1 << 20);
            EXPECT_EQ (text (got.err), text (c.getErr));

            if (c.getErr.isEmpty())
            {
                EXPECT_EQ (got.body.toString().toStdString(), full);
            }

            Connection download;
            download.timeoutMs = 1000;
            const auto file = scratch.getChildFile ("f.pkg");
            const auto loaded = download.download (server.url ("/f.pkg"), file, (juce::int64) full.size(), {});
            EXPECT_TRUE (loaded.err.startsWith (c.downloadErr)) << loaded.err;
            // Every string starts with an empty one, so the check above cannot fail for the case
            // that should succeed; this one catches an unexpected reason there.
            EXPECT_EQ (loaded.err.isEmpty(), c.downloadErr.isEmpty()) << loaded.err;
        }
    }
}
