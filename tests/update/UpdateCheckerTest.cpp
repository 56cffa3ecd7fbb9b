/*
 * Runs complete update checks and downloads against a local HTTP server, with a recording shell in
 * place of the system's browser, installer and file manager. A typical test serves a signed list
 * and an installer, makes a checker, calls checkNow() or primaryClicked(), pumps the message loop
 * until the state settles, and then reads the state, the card's texts, the files on disk and the
 * requests the server saw. The work is done on a job's thread and its results come back through
 * the message loop, so nothing arrives without pumping. Some tests write the checker's state or
 * fields directly, to start in the middle of a flow or to repeat one step. The later tests stop
 * jobs while they are running and watch the count of jobs that still wait to be reaped.
 */
#include "CheckerRig.h"

#include "update/UpdateCard.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace kelvara::update
{
    namespace
    {
        using testing::CheckerRig;
        using testing::HttpReply;
        using testing::pumpFor;
        using testing::pumpUntil;

        std::string text (const juce::String& s) { return s.toStdString(); }

        // The advice that ends each message about a check without an answer; kept apart so that
        // the reason can be put in front of it.
        const juce::String noAnswer = "Check your internet connection and try again, or get the latest version from the download page.";

        // For example, the reason "the reply was too large" gives "No answer from the update
        // server (the reply was too large). Check your internet connection...".
        juce::String noAnswerBody (const juce::String& reason)
        {
            return "No answer from the update server (" + reason + "). " + noAnswer;
        }

        // The download's counterpart, for failures in which no file was kept. A file that arrives
        // but fails verification gets refusedBody instead.
        juce::String downloadBody (const juce::String& reason)
        {
            return "The update could not be downloaded (" + reason + "). Nothing was installed. Try again, or get the "
                   "installer from the download page.";
        }

        // Expected in two places: when a fresh download has the wrong digest, and when a finished
        // one was changed before it was opened.
        const juce::String refusedBody = "It did not match the signed update information, so it was deleted and not "
                                         "opened. Try again, or get the installer from the download page.";

        using UpdateFlow = CheckerRig;
    }

    TEST (UpdateProgressThrottle, OnePerIntervalPlusTheLastAcrossTheCounterWrap)
    {
        // Time, bytes so far, and whether a report is due; the total is 100 in every step.
        struct Step { juce::uint32 now; juce::int64 bytes; bool reported; };

        // Starts just below the counter's wrap: differences are what count, not order.
        const juce::uint32 t0 = 0xffffffffu - 30;
        // Built with the same time as the first step, yet that step must be reported: the interval
        // does not hold back the first report.
        ProgressThrottle throttle (t0);

        // The interval is 80 ms: +79 is refused and +80 passes. The counter reaches zero at t0 +
        // 31, so +80 reads as 49, and a plain "now > last" would fail there. Byte 100 of 100 is
        // reported at +101, just 21 ms after the previous report; +181 is then 80 ms after that
        // one.
        const Step steps[] = {
            { t0,       10,  true },    // the first report goes out at once
            { t0 + 40,  20,  false },
            { t0 + 79,  30,  false },
            { t0 + 80,  40,  true },    // wrapped past zero, 80 ms later
            { t0 + 100, 50,  false },
            { t0 + 101, 100, true },    // the last byte always
            { t0 + 159, 60,  false },
            { t0 + 181, 70,  true },
        };

        // The subtraction is unsigned, so the offset in the message is right for the steps past
        // the wrap too.
        for (const auto& s : steps)
            EXPECT_EQ (throttle.shouldReport (s.now, s.bytes, 100), s.reported) << "at +" << (s.now - t0);
    }

    TEST (UpdatePlatform, EachBuildNamesItsOwnSystem)
    {
       #if JUCE_LINUX
        // Just the prefix is checked, since the rest of the key depends on the processor the test
        // was built for.
        EXPECT_TRUE (thisPlatformKey().startsWith ("linux-"));
       #endif
        EXPECT_EQ (text (systemNameFor ("mac-universal")), "macOS");
        EXPECT_EQ (text (systemNameFor ("win-x64")), "Windows");
        EXPECT_EQ (text (systemNameFor ("linux-x86_64")), "Linux");

        const auto v = *Version::parse ("1.1.0");
        // The Linux name carries the platform key and no extension, while the Windows one ends in
        // -Setup.exe.
        EXPECT_EQ (text (installerFileName ("Skelder", v, "linux-x86_64")), "Skelder-1.1.0-linux-x86_64");
        EXPECT_EQ (text (installerFileName ("Skelder", v, "win-x64")), "Skelder-1.1.0-Setup.exe");

        // These are the settings a real build ships with, not the relaxed ones of the test rig.
        const auto build = UpdateChecker::Config::forThisBuild();
        EXPECT_TRUE (build.listAddress.startsWith ("https://"));
        EXPECT_TRUE (build.listAddress.endsWith ("/updates/manifest.json"));
        EXPECT_FALSE (build.allowLocalHttp);
        EXPECT_LE (build.stopWaitMs, 50);   // closing never holds the message thread for long
        EXPECT_TRUE (UpdateChecker::urlAllowedForManifest (build.listAddress, false));
        // With local http off, even this machine's own address is refused over plain http; the
        // flows below need it switched on.
        EXPECT_FALSE (UpdateChecker::urlAllowedForManifest ("http://127.0.0.1/updates/manifest.json", false));
    }

    TEST_F (UpdateFlow, EveryOutcomeOfTheCheck)
    {
        // The serving function is handed the fixture, so the table's lambdas need no captures. An
        // empty title and body mean that the checker must hold no error text in that state.
        struct Case
        {
            const char* what;
            std::function<void (UpdateFlow&)> serve;
            juce::String platform;
            int state;
            juce::String title, body;
        };

        const juce::String tooLarge (std::string (1048577, ' ').c_str());

        // 1048577 is 1024 * 1024 + 1, one byte over the limit. A list without the product counts
        // as up to date, not as a failure. An installer missing for this platform and a system
        // that is too old both end in the failed state, but with titles that name the new version.
        const Case cases[] = {
            { "404", [] (UpdateFlow& t) { t.serveListReply ({ 404, {}, "gone" }); }, "mac-universal", UpdateChecker::failed,
              "Couldn't check for updates", noAnswerBody ("the update server answered 404") },
            { "over 1 MiB", [] (UpdateFlow& t) { t.serveListReply ({ 200, {}, std::string (1048577, ' ') }); }, "mac-universal",
              UpdateChecker::failed, "Couldn't check for updates", noAnswerBody ("the reply was too large") },
            { "up to date", [] (UpdateFlow& t) { t.serveList (t.productEntry ("1.0.0")); }, "mac-universal",
              UpdateChecker::upToDate, {}, {} },
            { "no product", [] (UpdateFlow& t) { t.serveList ("{}"); }, "mac-universal", UpdateChecker::upToDate, {}, {} },
            { "newer", [] (UpdateFlow& t) { t.serveList (t.productEntry()); }, "mac-universal", UpdateChecker::available, {}, {} },
            { "no installer here", [] (UpdateFlow& t) { t.serveList (t.productEntry()); }, "linux-x86_64", UpdateChecker::failed,
              "Version 1.1.0 is available", "There is no installer for Linux in this update yet. Please get it from the download page." },
            { "system too old", [] (UpdateFlow& t) { t.serveList (t.productEntry ("1.1.0", "mac-universal", "15.0")); },
              "mac-universal", UpdateChecker::failed, "Version 1.1.0 needs a newer macOS",
              "It needs macOS 15.0 or later, and this computer has 14.5. The version you have keeps working." },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            c.serve (*this);
            // A new checker for each case, so error texts from one case can't satisfy the next.
            auto checker = makeChecker (config (c.platform));
            checker->checkNow();
            // The state changes inside checkNow() itself, before the message loop has run.
            EXPECT_EQ (checker->state, UpdateChecker::checking);
            // An assertion, not an expectation: the checks below mean nothing while the job is
            // still running.
            ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));

            EXPECT_EQ (checker->state, c.state);
            EXPECT_EQ (text (checker->errorTitle), text (c.title));
            EXPECT_EQ (text (checker->errorBody), text (c.body));
        }
    }

    TEST_F (UpdateFlow, RefusedListsAndAddressesFetchNothingFurther)
    {
        // A list signed by someone else.
        const testing::TestSigner stranger ("someone else");
        // The payload is one the checker would accept; the signer is the one thing wrong with it.
        const auto forged = stranger.envelope (testing::payloadWith (productEntry()));
        serveListReply ({ 200, {}, forged.toStdString() });
        // Asks openManifest() for the reason directly, so the test follows its wording instead of
        // repeating it. The assertion after it makes sure that the list really was refused.
        const auto why = openManifest (forged, signer.publicKey, true).why;
        ASSERT_TRUE (why.isNotEmpty());

        auto checker = makeChecker (config());
        checker->checkNow();
        ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));
        EXPECT_EQ (text (checker->errorTitle), "Couldn't check for updates");
        EXPECT_EQ (text (checker->errorBody), text ("The update information could not be verified (" + why + "), so nothing "
                                                    "was downloaded. Please get the latest version from the download page."));

        // Plain http with local http off: the server never hears of it.
        const auto before = server.targets().size();
        // The same settings as before, apart from local http, so the refusal below can have no
        // other cause.
        auto c = config();
        c.allowLocalHttp = false;
        auto strict = makeChecker (c);
        strict->checkNow();
        ASSERT_TRUE (pumpUntil ([&] { return settled (*strict); }));
        EXPECT_EQ (text (strict->errorBody), text (noAnswerBody ("the update address is not https")));
        // The refusal comes before any connection: the server's list of requests has not grown.
        EXPECT_EQ (server.targets().size(), before);

        // A build whose own version does not parse never asks.
        auto broken = makeChecker (config(), "one point oh");
        broken->checkNow();
        // Checked without pumping: the failure is decided inside checkNow(), and no job is
        // started.
        EXPECT_EQ (broken->state, UpdateChecker::failed);
        EXPECT_EQ (text (broken->errorBody), "This build's version (one point oh) is not a version number.");
        // Gives a wrongly started request 50 ms to reach the server before the count is compared.
        pumpFor (50);
        EXPECT_EQ (server.targets().size(), before);
    }

    TEST_F (UpdateFlow, DownloadVerifiesAndOpensTheInstaller)
    {
        serveList (productEntry());
        // Sent in pieces of 65536 bytes, 30 ms apart, so the download takes long enough to pass
        // through its states.
        serveInstaller ({ 200, {}, {}, -1, 65536, 30 });
        auto checker = makeChecker (config());

        checker->checkNow();
        ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));
        ASSERT_EQ (checker->state, UpdateChecker::available);

        // What the primary button does depends on the state: here it starts the download, in
        // readyToInstall it verifies and opens the file, and in failed it opens the download page.
        checker->primaryClicked();
        EXPECT_EQ (checker->state, UpdateChecker::downloading);
        ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));
        ASSERT_EQ (checker->state, UpdateChecker::readyToInstall);

        const auto size = (juce::int64) installerBytes.size();
        EXPECT_EQ (checker->downloaded, size);
        EXPECT_DOUBLE_EQ (checker->progress, 1.0);
        // The last progress report has to reach the card as well, not just the checker's fields.
        EXPECT_EQ (text (checker->getOverlay()->progressLine.getText()), "0.3 of 0.3 MB");

        const auto file = checker->installerPath;
        EXPECT_EQ (text (file.getFileName()), "Skelder-1.1.0.pkg");
        // Two levels up, because each download gets a folder of its own inside the common one.
        EXPECT_EQ (file.getParentDirectory().getParentDirectory(), downloadsFolder());
        EXPECT_EQ (file.getSize(), size);

        // The file was verified after the download, and it is verified again right before opening,
        // because it may have changed on disk in between.
        checker->primaryClicked();
        EXPECT_EQ (checker->state, UpdateChecker::verifying);
        ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));
        EXPECT_EQ (checker->state, UpdateChecker::installerOpen);
        // Joining the list checks two things at once: the right path, and exactly one call.
        EXPECT_EQ (shell.installers.joinIntoString ("|"), file.getFullPathName());

        // An installer that will not start: the card says where the file is.
        shell.answer = "macOS would not open the installer";
        // Puts the state back by hand so that just the last step is repeated; installerPath still
        // names the downloaded file. The shell's answer, when not empty, is the reason that the
        // card passes on.
        checker->state = UpdateChecker::readyToInstall;
        checker->primaryClicked();
        ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));
        EXPECT_EQ (text (checker->errorTitle), "The installer didn't open");
        EXPECT_EQ (text (checker->errorBody), text ("macOS would not open the installer. It is saved at " + file.getFullPathName()
                                                    + " -- you can open it from there, or get it from the download page."));
    }

    TEST_F (UpdateFlow, ProgressPostsAreThrottledAndTheLastArrives)
    {
        serveList (productEntry());
        serveInstaller ({ 200, {}, {}, -1, 8192, 3 });   // about 37 small pieces over ~150 ms
        auto checker = makeChecker (config());
        checker->checkNow();
        ASSERT_TRUE (pumpUntil ([&] { return checker->state == UpdateChecker::available; }));

        checker->primaryClicked();
        // Collects the different byte counts visible from the message thread, as a measure of how
        // many reports arrived.
        juce::Array<juce::int64> seen;

        ASSERT_TRUE (pumpUntil ([&]
        {
            // Runs on each poll, and an unchanged value is not added again. Reports that fall
            // between two polls count as one.
            if (seen.isEmpty() || seen.getLast() != checker->downloaded)
                seen.add (checker->downloaded);

            return settled (*checker);
        }));

        ASSERT_EQ (checker->state, UpdateChecker::readyToInstall);
        // The last report must come through whatever the throttle's interval says, or the card
        // would stop short of the full size.
        EXPECT_EQ (seen.getLast(), (juce::int64) installerBytes.size());
        // 37 pieces in about 110 ms or more: far fewer reports than pieces.
        EXPECT_LE (seen.size(), 10);
    }

    TEST_F (UpdateFlow, FailedDownloadsLeaveNothingBehind)
    {
        struct Case
        {
            const char* what;
            HttpReply reply;
            bool corrupt;
            juce::String title, body;
        };

        // The expected message counts bytes: n - 1 of n for the installer that is one byte short.
        const auto n = (juce::int64) installerBytes.size();
        auto corrupted = installerBytes;
        // Flips bits in a single byte. The length stays right, so the size check passes and the
        // digest has to catch it.
        corrupted[1000] ^= 0x5a;

        const Case cases[] = {
            { "one byte short", { 200, {}, installerBytes.substr (0, installerBytes.size() - 1) }, false,
              "The download didn't finish",
              downloadBody ("the download stopped part way (" + juce::String (n - 1) + " of " + juce::String (n) + " bytes)") },
            { "digest mismatch", { 200, {}, corrupted }, false, "The download could not be verified", refusedBody },
            { "404", { 404, {}, "gone" }, false, "The download didn't finish", downloadBody ("the update server answered 404") },
        };

        // The list stays the same for all the cases and describes the intact installer; what
        // changes is the reply to the download.
        serveList (productEntry());

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            serveInstaller (c.reply);
            auto checker = makeChecker (config());
            // checkAndDownload() runs the check and then the download, and returns the state the
            // checker ends in.
            EXPECT_EQ (checkAndDownload (*checker), UpdateChecker::failed);
            EXPECT_EQ (text (checker->errorTitle), text (c.title));
            EXPECT_EQ (text (checker->errorBody), text (c.body));
            // The folder made for the download has to go too, not just the file in it.
            EXPECT_TRUE (testing::downloadFoldersOf ("Skelder").isEmpty());
        }
    }

    TEST_F (UpdateFlow, AnUntrustedInstallerHostIsNeverContacted)
    {
        // The list vouches for its installer's host; the download checks again against
        // the hosts the checker holds, here none.
        serveList (productEntry());
        auto checker = makeChecker (config());
        checker->checkNow();
        ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));
        ASSERT_EQ (checker->state, UpdateChecker::available);
        auto c = config();
        c.allowLocalHttp = false;
        auto strict = makeChecker (c);
        // The strict checker could not fetch a list itself, since the server speaks plain http. It
        // is therefore given the other one's results and put into the available state by hand. The
        // allowed hosts are copied as well, so what refuses the download is its own setting for
        // local http.
        strict->release = checker->release;
        strict->installer = checker->installer;
        strict->allowedHosts = checker->allowedHosts;
        strict->state = UpdateChecker::available;
        strict->primaryClicked();
        ASSERT_TRUE (pumpUntil ([&] { return settled (*strict); }));
        // Destroys the first checker and puts the strict one in its place, so the checks below
        // concern the strict one.
        checker = std::move (strict);
        EXPECT_EQ (checker->state, UpdateChecker::failed);
        EXPECT_EQ (text (checker->errorTitle), "Download refused");
        EXPECT_EQ (text (checker->errorBody), "The installer's address is not one we trust.");
        // Refused before connecting, and before a folder for the download was left on disk.
        EXPECT_EQ (requestsFor ("/dl/installer"), 0);
        EXPECT_TRUE (testing::downloadFoldersOf ("Skelder").isEmpty());
    }

    TEST_F (UpdateFlow, AFolderThatCannotBeMadeFailsTheDownload)
    {
        serveList (productEntry());
        auto checker = makeChecker (config());
        checker->checkNow();
        // The check has to finish first; the cache folder is made unusable just for the download.
        ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));

        // The cache folder's parent is a regular file: nothing can be made below it.
        const auto blocker = temp.folder.getChildFile ("a-file");
        blocker.replaceWithText ("x");
        // On Linux the downloads folder is found through this variable, so it now lies below a
        // regular file.
        setenv ("XDG_CACHE_HOME", blocker.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);

        checker->primaryClicked();
        ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));
        // The variable belongs to the whole process, so it is set back for whatever runs after
        // this test.
        setenv ("XDG_CACHE_HOME", temp.folder.getFullPathName().toRawUTF8(), 1);

        EXPECT_EQ (text (checker->errorTitle), "The download didn't finish");
        // Compares just the beginning, because the path that could not be created follows.
        EXPECT_TRUE (checker->errorBody.startsWith ("The update could not be downloaded (could not create "));
        // The folder is made before the request is sent, so when that fails the installer is not
        // fetched at all.
        EXPECT_EQ (requestsFor ("/dl/installer"), 0);
    }

    TEST_F (UpdateFlow, AFileChangedBeforeOpeningIsDeletedNotOpened)
    {
        serveList (productEntry());
        auto checker = makeChecker (config());
        ASSERT_EQ (checkAndDownload (*checker), UpdateChecker::readyToInstall);

        const auto file = checker->installerPath;
        // Appending changes both the size and the digest of a file that had already passed its
        // verification.
        file.appendText ("tampered");

        checker->primaryClicked();
        ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));
        EXPECT_EQ (text (checker->errorTitle), "The download could not be verified");
        EXPECT_EQ (text (checker->errorBody), text (refusedBody));
        EXPECT_FALSE (file.exists());
        EXPECT_FALSE (file.getParentDirectory().exists());
        // The checker forgets the path as well, so a later click has nothing left to open.
        EXPECT_EQ (checker->installerPath, juce::File());
        EXPECT_TRUE (shell.installers.isEmpty());
    }

    TEST_F (UpdateFlow, LinuxShowsTheVerifiedFileAndRunsNothing)
    {
        serveList (productEntry ("1.1.0", "linux-x86_64"));
        auto checker = makeChecker (config ("linux-x86_64"));
        ASSERT_EQ (checkAndDownload (*checker), UpdateChecker::readyToInstall);

        const auto file = checker->installerPath;
        EXPECT_EQ (text (file.getFileName()), "Skelder-1.1.0-linux-x86_64");
        // The reference is used again after the next click; it is the same overlay with its texts
        // replaced.
        const auto& card = *checker->getOverlay();
        EXPECT_EQ (text (card.primary.getButtonText()), "Show in file manager");
        EXPECT_TRUE (card.body.getText().contains (file.getFullPathName()));
        EXPECT_TRUE (card.body.getText().contains ("quit your DAW"));

        // On Linux this click verifies the file and then shows it in the file manager, where the
        // other platforms start the installer.
        checker->primaryClicked();
        ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));
        EXPECT_EQ (checker->state, UpdateChecker::installerOpen);
        EXPECT_EQ (shell.revealed.joinIntoString ("|"), file.getFullPathName());
        EXPECT_TRUE (shell.installers.isEmpty());
        EXPECT_TRUE (shell.pages.isEmpty());
        // The path stays on the card after the file manager has opened, since the user has to run
        // the file without help from the checker.
        EXPECT_TRUE (card.body.getText().contains (file.getFullPathName()));

        // Still the verified bytes, and not made executable.
        juce::MemoryBlock kept;
        file.loadFileAsData (kept);
        EXPECT_EQ (testing::sha256Hex (std::string (static_cast<const char*> (kept.getData()), kept.getSize())),
                   testing::sha256Hex (installerBytes));
        struct stat info {};
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
        // 0111 covers the execute bits of owner, group and others; not one of them may be set.
        EXPECT_EQ (info.st_mode & 0111, 0u);

        // A file manager that does not open: the card says where the file is.
        shell.revealWorks = false;
        // Back to the ready state by hand, to repeat the last step with a file manager that
        // refuses.
        checker->state = UpdateChecker::readyToInstall;
        checker->primaryClicked();
        ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));
        EXPECT_EQ (checker->state, UpdateChecker::failed);
        EXPECT_EQ (text (checker->errorTitle), "The file manager didn't open");
        EXPECT_TRUE (checker->errorBody.contains (file.getFullPathName()));
    }

    TEST_F (UpdateFlow, ClosingDuringTheCheckDropsTheLateReply)
    {
        serveList (productEntry());
        // Takes the place of the list served just before.
        serveListReply ({ 404, {}, "late", -1, 1, 100 });   // four bytes, 100 ms apart
        auto checker = makeChecker (config());
        checker->checkNow();
        // Long enough for the request to be under way, and much shorter than the reply, which
        // needs about 400 ms.
        pumpFor (30);
        checker->close();

        EXPECT_EQ (checker->state, UpdateChecker::hidden);
        // Outlasts the rest of the slow reply, so its result would have arrived by now if anything
        // still listened for it.
        pumpFor (600);
        EXPECT_EQ (checker->state, UpdateChecker::hidden);
        EXPECT_FALSE (checker->getOverlay()->isVisible());
        // A 404 that got through would have set the title "Couldn't check for updates".
        EXPECT_TRUE (checker->errorTitle.isEmpty());
    }

    TEST_F (UpdateFlow, CheckingDuringADownloadKeepsTheOneDownload)
    {
        serveList (productEntry());
        serveInstaller ({ 200, {}, {}, -1, 16384, 40 });   // about 0.8 s
        auto checker = makeChecker (config());
        checker->checkNow();
        ASSERT_TRUE (pumpUntil ([&] { return checker->state == UpdateChecker::available; }));

        checker->primaryClicked();
        // Waits for the first bytes, so that the second checkNow() falls in the middle of the
        // transfer.
        ASSERT_TRUE (pumpUntil ([&] { return checker->downloaded > 0; }));
        // Hides just the card; the download goes on behind it. Asking for a check while one is
        // running has to bring the card back and leave the job alone.
        checker->getOverlay()->setVisible (false);
        checker->checkNow();
        EXPECT_EQ (checker->state, UpdateChecker::downloading);
        EXPECT_TRUE (checker->getOverlay()->isVisible());

        ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));
        EXPECT_EQ (checker->state, UpdateChecker::readyToInstall);
        // One request each for the list and the installer over the whole test, so the second
        // checkNow() started nothing.
        EXPECT_EQ (requestsFor ("/updates/manifest.json"), 1);
        EXPECT_EQ (requestsFor ("/dl/installer"), 1);
    }

    TEST_F (UpdateFlow, CancelledOrDestroyedDownloadsPostNothingAndLeaveNoFolder)
    {
        serveList (productEntry());
        serveInstaller ({ 200, {}, {}, -1, 4096, 50 });   // several seconds

        {
            // First way of stopping: the user cancels and the checker lives on.
            auto checker = makeChecker (config());
            checker->checkNow();
            ASSERT_TRUE (pumpUntil ([&] { return checker->state == UpdateChecker::available; }));
            checker->primaryClicked();
            ASSERT_TRUE (pumpUntil ([&] { return checker->downloaded > 0; }));

            checker->close();
            // Time for the stopped job to delete its folder and for any message it had already
            // posted to be handled.
            pumpFor (200);
            EXPECT_EQ (checker->state, UpdateChecker::hidden);
            EXPECT_FALSE (checker->getOverlay()->isVisible());
            EXPECT_TRUE (testing::downloadFoldersOf ("Skelder").isEmpty());
        }

        // Second way: the checker is destroyed in the middle of a download, as when the editor
        // closes.
        auto checker = makeChecker (config());
        checker->checkNow();
        ASSERT_TRUE (pumpUntil ([&] { return checker->state == UpdateChecker::available; }));
        checker->primaryClicked();
        ASSERT_TRUE (pumpUntil ([&] { return checker->downloaded > 0; }));

        const auto started = juce::Time::getMillisecondCounter();
        checker.reset();
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 8500u);
        pumpFor (200);   // anything it left queued must find it gone
        // The destructor takes the card off the host, which outlives it.
        EXPECT_EQ (host.getNumChildComponents(), 0);
        EXPECT_TRUE (testing::downloadFoldersOf ("Skelder").isEmpty());
    }

    TEST_F (UpdateFlow, AJobThatOutlivesTheWaitIsReapedNotKilled)
    {
        // The network side stops at once when cancelled, so the stall is a read that
        // nothing can interrupt: the verification opens a pipe that has no writer yet.
        const auto pipe = temp.folder.getChildFile ("stalled.pkg");
        // Opening a pipe for reading blocks until someone opens it for writing, and cancelling the
        // job can't interrupt that.
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

        auto c = config();
        // After 20 ms the checker gives up waiting for the job and hands it over for reaping.
        c.stopWaitMs = 20;
        auto checker = makeChecker (c);
        checker->installerPath = pipe;
        // Size 0 and the digest of no bytes describe what the pipe will yield. The verification
        // can therefore succeed in the end, and the installer stays unopened only because the
        // result is dropped.
        checker->installer.size = 0;
        checker->installer.sha256 = testing::sha256Hex ("");
        checker->state = UpdateChecker::readyToInstall;
        checker->primaryClicked();
        ASSERT_EQ (checker->state, UpdateChecker::verifying);

        // Wait until the job's thread sits in the open of the pipe, which only a writer
        // ends: the kernel shows the system call a thread is blocked in.
        ASSERT_TRUE (pumpUntil ([]
        {
            // Linux lists each thread of the process as a folder here, and its comm file holds the
            // thread's name. comm keeps at most 15 characters, which is exactly the length of this
            // name; a longer one would be cut off and not match.
            for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
                if (task.getChildFile ("comm").loadFileAsString().trim() == "Kelvara updater")
                {
                    const auto call = task.getChildFile ("syscall").loadFileAsString();
                    // The file starts with the number of the system call, here those of x86-64.
                    // The space after it keeps "2 " from matching numbers such as 20 or 202.
                    if (call.startsWith ("257 ") || call.startsWith ("2 "))   // openat, open
                        return true;
                }
            return false;
        }, 8000));

        // Taken beforehand, so the test checks an increase by one and not an absolute count.
        const auto before = UpdateChecker::jobsAwaitingReaping();
        const auto started = juce::Time::getMillisecondCounter();
        checker->primaryClicked();   // the card's stop while verifying
        // Far above the 20 ms wait, but a checker that waited for the pipe would not return at
        // all.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);
        EXPECT_EQ (UpdateChecker::jobsAwaitingReaping(), before + 1);
        EXPECT_EQ (checker->state, UpdateChecker::hidden);
        // The job is still stuck at this point, so it has to be able to finish without its
        // checker.
        checker.reset();

        // The stalled read ends; the reaped job finishes on its own and is freed, and what
        // it found reaches no one.
        {
            // Opening the pipe for writing lets the job's open return, and closing it at the end
            // of the block gives the job end-of-file.
            juce::FileOutputStream writer (pipe);
        }

        // The count falls once the job has ended and been freed, which needs the message loop to
        // keep running.
        EXPECT_TRUE (pumpUntil ([] { return UpdateChecker::jobsAwaitingReaping() == 0; }, 8000));
        EXPECT_TRUE (shell.installers.isEmpty());
    }

    TEST_F (UpdateFlow, OneCheckersSweepLeavesAnothersDownloadAlone)
    {
        serveList (productEntry());
        auto first = makeChecker (config());
        ASSERT_EQ (checkAndDownload (*first), UpdateChecker::readyToInstall);
        // Copied now, because the second checker's download is about to sweep old folders.
        const auto waiting = first->installerPath;

        auto second = makeChecker (config());
        ASSERT_EQ (checkAndDownload (*second), UpdateChecker::readyToInstall);
        // The second download swept before it started and had to recognise that this folder
        // belongs to a checker still in use.
        EXPECT_TRUE (waiting.existsAsFile());
        EXPECT_NE (second->installerPath.getParentDirectory(), waiting.getParentDirectory());

        // A checker's own earlier download is swept by its next one.
        second->state = UpdateChecker::available;
        // Kept before the click, which replaces installerPath with the new download's path.
        const auto earlier = second->installerPath;
        second->primaryClicked();
        ASSERT_TRUE (pumpUntil ([&] { return settled (*second); }));
        EXPECT_FALSE (earlier.getParentDirectory().exists());
        // The first checker's file has now survived two sweeps.
        EXPECT_TRUE (waiting.existsAsFile());
    }

    TEST_F (UpdateFlow, FailedCardOpensTheDownloadPageOrSaysWhereItIs)
    {
        serveList (productEntry());
        // The list has no installer for Linux, which is a quick way to a failed card whose release
        // still has a page.
        auto checker = makeChecker (config ("linux-x86_64"));
        checker->checkNow();
        ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));
        ASSERT_EQ (checker->state, UpdateChecker::failed);

        // With no browser the card has to stay up and spell out the address, or the user would
        // have no way to the page.
        shell.browserOpens = false;
        checker->primaryClicked();
        EXPECT_EQ (checker->state, UpdateChecker::failed);
        EXPECT_TRUE (checker->getOverlay()->isVisible());
        EXPECT_TRUE (checker->errorBody.endsWith (" Open https://kelvara.com/skelder in your browser."));
        EXPECT_TRUE (checker->getOverlay()->body.getText().endsWith ("in your browser."));

        shell.browserOpens = true;
        checker->primaryClicked();
        EXPECT_EQ (checker->state, UpdateChecker::hidden);
        EXPECT_FALSE (checker->getOverlay()->isVisible());
        // The address appears twice because the recorder also keeps the attempt that failed.
        EXPECT_EQ (shell.pages.joinIntoString ("|"), "https://kelvara.com/skelder|https://kelvara.com/skelder");

        // A release without an https page sends the user to the maker's site.
        checker->release.page = "http://kelvara.com/skelder";
        // The successful click hid the card, so the failed state is set again for a third attempt.
        checker->state = UpdateChecker::failed;
        checker->primaryClicked();
        EXPECT_EQ (text (shell.pages[2]), "https://kelvara.com");
    }

    TEST_F (UpdateFlow, AJobThatCannotStartFailsInsteadOfHanging)
    {
        serveList (productEntry());
        auto c = config();
        auto allow = std::make_shared<bool> (false);
        // The flag is held by a shared pointer that the function captures by value. However often
        // the settings are copied, the checker's copy still sees the changes made to the flag
        // below.
        c.startThread = [allow] (juce::Thread& t) { return *allow && t.startThread(); };
        auto checker = makeChecker (c);

        checker->checkNow();
        // No pumping needed: a thread that does not start is reported within the same call, and
        // the checker doesn't stay in the checking state.
        EXPECT_EQ (checker->state, UpdateChecker::failed);
        EXPECT_EQ (text (checker->errorBody), text (noAnswerBody ("the update job could not start")));

        *allow = true;
        // The same checker must be able to try again; one failed start does not disable it.
        checker->checkNow();
        ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));
        ASSERT_EQ (checker->state, UpdateChecker::available);

        *allow = false;
        checker->primaryClicked();
        EXPECT_EQ (checker->state, UpdateChecker::failed);
        EXPECT_EQ (text (checker->errorBody), text (downloadBody ("the update job could not start")));
        // The failed card still has its second button, so it can be closed.
        EXPECT_TRUE (checker->getOverlay()->secondary.isVisible());
    }
}

namespace kelvara::update
{
    namespace
    {
        // Counts without regard to case, so a phrase repeated in mid-sentence in lower case is
        // found too. Each search starts one character after the last hit and ends when the index
        // is negative.
        int occurrences (const juce::String& text, const juce::String& phrase)
        {
            int n = 0;

            for (int at = text.indexOfIgnoreCase (phrase); at >= 0; at = text.indexOfIgnoreCase (at + 1, phrase))
                ++n;

            return n;
        }

        // A reply that ends before it should. With announce set, declared is the length promised
        // to the client: a body of 1000 bytes with 5000 declared leaves it waiting for 4000 that
        // don't come. With reset set, the connection is reset after the body instead of being
        // closed in the normal way.
        HttpReply brokenOff (std::string body, long long declared, size_t piece, int pauseMs, bool announce, bool reset)
        {
            HttpReply r { 200, {}, std::move (body), declared, piece, pauseMs, 0 };
            r.announceLength = announce;
            r.resetAfterBody = reset;
            return r;
        }

        // A port on this machine that nothing listens on any more.
        int closedPort()
        {
            // The server takes a port and gives it up again when it is destroyed at the end of
            // this function; the return value is read before that.
            testing::LocalHttpServer gone ([] (const std::string&) { return HttpReply {}; }, 0, 0);
            return gone.port();
        }
    }

    // Every way the check can fail for want of a reply, on the card: the lead and the
    // reason each said once, and the connection's own no-answer reason not repeated.
    TEST_F (UpdateFlow, EachConnectionFailureIsSaidOnceOnTheCard)
    {
        const juce::String advice = ". Check your internet connection and try again, or get the latest version from the download page.";
        const juce::String brokeOff = Connection::brokenOffText;
        // The content is irrelevant: the replies made from it break off before there is a complete
        // list to verify.
        const std::string list (5000, ' ');

        // The function may change the server's reply, the checker's settings or both, depending on
        // where the failure comes from.
        struct Case
        {
            const char* what;
            std::function<void (UpdateFlow&, UpdateChecker::Config&)> arrange;
            juce::String body;
        };

        // The trickling case sends 10 bytes every 300 ms, about 33 a second, so 5000 bytes would
        // take 150 s. The timeout of 1000 ms makes the connection give up long before. The closed
        // port gets "are you online?" as its reason, since the lead already says that there was no
        // answer.
        const Case cases[] = {
            { "no answer", [] (UpdateFlow&, UpdateChecker::Config& c)
              { c.listAddress = "http://127.0.0.1:" + juce::String (closedPort()) + "/updates/manifest.json"; },
              "No answer from the update server (are you online?)" + advice },
            { "address not https", [] (UpdateFlow&, UpdateChecker::Config& c) { c.listAddress = "ftp://127.0.0.1/updates/manifest.json"; },
              "No answer from the update server (the update address is not https)" + advice },
            { "404", [] (UpdateFlow& t, UpdateChecker::Config&) { t.serveListReply ({ 404, {}, "gone" }); },
              "No answer from the update server (the update server answered 404)" + advice },
            { "over 1 MiB", [] (UpdateFlow& t, UpdateChecker::Config&) { t.serveListReply ({ 200, {}, std::string (1048577, ' ') }); },
              "No answer from the update server (the reply was too large)" + advice },
            { "cut after 1000 of 5000 announced bytes", [&] (UpdateFlow& t, UpdateChecker::Config&)
              { t.serveListReply (brokenOff (list.substr (0, 1000), 5000, 0, 0, true, false)); },
              "No answer from the update server (" + brokeOff + ")" + advice },
            { "cut by a reset, no length announced", [&] (UpdateFlow& t, UpdateChecker::Config&)
              { t.serveListReply (brokenOff (list.substr (0, 1000), -1, 0, 0, false, true)); },
              "No answer from the update server (" + brokeOff + ")" + advice },
            { "trickling below the speed limit", [&] (UpdateFlow& t, UpdateChecker::Config& c)
              { t.serveListReply (brokenOff (list, -1, 10, 300, true, false)); c.connectionTimeoutMs = 1000; },
              "No answer from the update server (" + brokeOff + ")" + advice },
            { "job could not start", [] (UpdateFlow&, UpdateChecker::Config& c) { c.startThread = [] (juce::Thread&) { return false; }; },
              "No answer from the update server (the update job could not start)" + advice },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto cfg = config();
            // Has to come before makeChecker(), which is given the changed settings.
            c.arrange (*this, cfg);
            auto checker = makeChecker (cfg);
            checker->checkNow();
            ASSERT_TRUE (pumpUntil ([&] { return settled (*checker); }));

            const auto shown = checker->getOverlay()->body.getText();
            EXPECT_EQ (checker->state, UpdateChecker::failed);
            EXPECT_EQ (text (checker->getOverlay()->title.getText()), "Couldn't check for updates");
            EXPECT_EQ (text (shown), text (c.body));
            // The whole body was compared above; these two counts state the rule behind it, that
            // the lead appears once and that the reason brings no brackets of its own.
            EXPECT_EQ (occurrences (shown, "no answer from the update server"), 1);
            EXPECT_EQ (occurrences (shown, "("), 1);
        }
    }

    // The same servers for the installer: the download did not finish, with the reason.
    TEST_F (UpdateFlow, ADownloadThatBreaksOffDidNotFinish)
    {
        const auto n = juce::String ((juce::int64) installerBytes.size());
        // The first 1000 bytes are correct, so only their number gives the cut away.
        const auto first = installerBytes.substr (0, 1000);

        // The reason is compared as a beginning. Where the byte count at the break depends on
        // timing, it ends at the opening bracket.
        struct Case { const char* what; HttpReply reply; juce::String reason; };
        // In the last case all the bytes of the list's size arrive, but the server announced 10
        // more. "n of n bytes" would make no sense as a reason, so the connection's own text is
        // expected.
        const Case cases[] = {
            { "cut after 1000 announced bytes", brokenOff (first, (long long) installerBytes.size(), 0, 0, true, false),
              "the download stopped part way (1000 of " + n + " bytes)" },
            { "cut by a reset, no length announced", brokenOff (first, -1, 0, 0, false, true), "the download stopped part way (" },
            { "trickling below the speed limit", brokenOff (installerBytes, -1, 10, 300, true, false), "the download stopped part way (" },
            { "every byte the list names, but more announced", brokenOff (installerBytes, (long long) installerBytes.size() + 10, 0, 0, true, false),
              Connection::brokenOffText },
        };

        serveList (productEntry());

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            serveInstaller (c.reply);
            auto cfg = config();
            // Needed for the trickling server, which would otherwise take hours for the installer
            // at 10 bytes every 300 ms.
            cfg.connectionTimeoutMs = 1000;
            auto checker = makeChecker (cfg);
            EXPECT_EQ (checkAndDownload (*checker), UpdateChecker::failed);
            EXPECT_EQ (text (checker->getOverlay()->title.getText()), "The download didn't finish");
            // The end of the message is checked separately, because the byte count between the two
            // parts is not known in every case.
            EXPECT_TRUE (checker->errorBody.startsWith ("The update could not be downloaded (" + c.reason)) << checker->errorBody;
            EXPECT_TRUE (checker->errorBody.endsWith ("). Nothing was installed. Try again, or get the installer from the download page."));
            EXPECT_TRUE (testing::downloadFoldersOf ("Skelder").isEmpty());
        }
    }

    // Stopping a job takes the message thread only for a moment, whatever the job is
    // doing: reading a 1 MiB list of 131k keys, stuck in a read nothing can interrupt, or
    // downloading from a server that trickles. The job finishes on its own afterwards.
    TEST_F (UpdateFlow, StoppingAJobNeverHoldsTheMessageThread)
    {
        // Sent in pieces, so that the job is still at it when it is stopped (its parse alone
        // takes a millisecond or two).
        serveListReply ({ 200, {}, testing::envelopeOfManyKeys (signer, 1048576, false), -1, 16384, 10 });
        // Shared by both stuck cases, so the first job must have left the pipe before the second
        // one opens it.
        const auto pipe = temp.folder.getChildFile ("stalled.pkg");
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

        // Returns once the server has seen the request. The list comes in 64 pieces, 10 ms apart,
        // so the job is busy for about another 0.6 s.
        auto reading = [&] (UpdateChecker& c)
        {
            // Requests add up over the cases, so a new one shows as an increase.
            const auto before = requestsFor ("/updates/manifest.json");
            c.checkNow();
            return pumpUntil ([&] { return requestsFor ("/updates/manifest.json") > before; });
        };
        // Starts at the ready state with a pipe as the installer. Size 0 and the digest of no
        // bytes fit what the pipe yields, so a result that got through would open it.
        auto stalled = [&] (UpdateChecker& c)
        {
            c.installerPath = pipe;
            c.installer.size = 0;
            c.installer.sha256 = testing::sha256Hex ("");
            c.state = UpdateChecker::readyToInstall;
            c.primaryClicked();
            juce::Thread::sleep (50);   // into the open of the pipe, which only a writer ends
            return c.state == UpdateChecker::verifying;
        };
        // Fills in by hand what a check would have found, since the list served in this test is
        // there to be slow. The address, host, size and digest all have to be valid, or the
        // download would be refused before it starts.
        auto trickling = [&] (UpdateChecker& c)
        {
            c.release.version = *Version::parse ("1.1.0");
            c.installer = { server.url ("/dl/installer"), (juce::int64) installerBytes.size(), testing::sha256Hex (installerBytes), {} };
            c.allowedHosts = { "127.0.0.1" };
            c.state = UpdateChecker::available;
            c.primaryClicked();
            // Waits for the first bytes, so that the stop hits a transfer and not the connecting.
            return pumpUntil ([&] { return c.downloaded > 0; });
        };

        serveInstaller ({ 200, {}, {}, -1, 8192, 50 });   // about 2 s

        // destroy picks between deleting the checker and closing its card; stuck marks the jobs
        // that end only when the test opens the pipe.
        struct Case { const char* what; std::function<bool (UpdateChecker&)> start; bool destroy, stuck; };
        const Case cases[] = {
            { "Cancel while a list of 131k keys is read", reading, false, false },
            { "closing the editor while it is read", reading, true, false },
            { "Cancel while the check of the download is stuck", stalled, false, true },
            { "closing the editor while it is stuck", stalled, true, true },
            { "Cancel during a slow download", trickling, false, false },
            { "closing the editor during it", trickling, true, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto checker = makeChecker (config());
            ASSERT_TRUE (c.start (*checker));
            // If the job had already finished, the time measured below would say nothing about
            // stopping.
            ASSERT_TRUE (UpdateChecker::isBusy (checker->state));

            // The high-resolution counter, since the limit is just 100 ms.
            const auto started = juce::Time::getMillisecondCounterHiRes();

            if (c.destroy)
                checker.reset();
            else
                checker->close();

            // The limit is the same for a stuck job, so the checker can't be waiting for the job
            // to end.
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 100.0);

            // Null after reset(); in the Cancel cases the checker still exists and must have
            // hidden its card.
            if (checker != nullptr)
            {
                EXPECT_EQ (checker->state, UpdateChecker::hidden);
            }

            // A stuck job ends once its read does, and is freed.
            if (c.stuck)
                juce::FileOutputStream writer (pipe);

            // Every case waits until no job is left, so that the next one starts clean and the
            // pipe is free again.
            EXPECT_TRUE (pumpUntil ([] { return UpdateChecker::jobsAwaitingReaping() == 0; }, 8000));
        }

        // The stuck jobs ended with matching data and still opened nothing.
        EXPECT_TRUE (shell.installers.isEmpty());
        // The two slow downloads were stopped halfway and had to remove their own folders.
        EXPECT_TRUE (testing::downloadFoldersOf ("Skelder").isEmpty());
    }
}
