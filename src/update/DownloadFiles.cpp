/*
 * Gives each download a private folder, keeps that folder from being swept while in use, and
 * checks the finished file against its listed size and hash. Download folders sit directly under
 * the one downloadsFolder returns, and deleteDownloadFolder refuses anything that does not. The
 * held paths are shared under one mutex: makeHeldDownloadFolder and the hold object add to them,
 * and deleteEarlierDownloads skips what they name. Functions that return a folder give an empty
 * one on failure, with the reason in `why` where the caller passed it.
 */
#include "update/DownloadFiles.h"

#include "update/Signature.h"

#include "core/UserFolders.h"

#include <sodium.h>

#include <mutex>
#include <set>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace kelvara::update
{
    namespace
    {
        const char* const folderName = "Kelvara Updates";

        // Folders held by any checker of this process. Making a held folder and sweeping
        // both take the lock, so a sweep never sees a new folder before it is held.
        std::mutex& heldLock()
        {
            static std::mutex m;
            return m;
        }

        // A multiset, because two holds on one path must count separately. Read or change it only
        // with heldLock taken.
        std::multiset<juce::String>& heldPaths()
        {
            static std::multiset<juce::String> paths;
            return paths;
        }

       #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        // A folder for this user alone: a real directory (lstat, so a link is seen as a
        // link), owned by this user, with no access for anyone else. A folder of ours that
        // is too open is tightened; anything else is refused.
        bool makePrivateFolder (const juce::File& folder, juce::String& why)
        {
            const auto path = folder.getFullPathName();

            // A folder that already exists is let through here and judged by the checks below.
            if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
            {
                why = "could not create " + path;
                return false;
            }

            struct stat info {};

            if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
            {
                why = path + " is not a folder of this user";
                return false;
            }

            // The mask picks out the group and other bits: 0755 leaves 055 and is tightened, 0700
            // leaves 0 and is accepted as it stands.
            if ((info.st_mode & 077) != 0 && ::chmod (path.toRawUTF8(), 0700) != 0)
            {
                why = path + " could not be made private";
                return false;
            }

            return true;
        }
       #else
        bool makePrivateFolder (const juce::File& folder, juce::String& why)
        {
            // The temporary folder is already the user's own on this system.
            if (folder.isSymbolicLink() || ! folder.createDirectory().wasOk() || ! folder.isDirectory())
            {
                why = "could not create " + folder.getFullPathName();
                return false;
            }

            return true;
        }
       #endif
    }

    juce::File downloadsFolder (juce::String* why)
    {
       #if JUCE_LINUX || JUCE_BSD
        // Not the shared temporary folder: there another user could take the name first and
        // block every download of this one. The cache folder is the user's own.
        const auto cache = skld::userfolders::xdgFolder ("XDG_CACHE_HOME", ".cache");

        // The result is not looked at here: without the cache folder, makePrivateFolder cannot
        // create the one inside it and reports that.
        if (! cache.isDirectory())
            ::mkdir (cache.getFullPathName().toRawUTF8(), 0700);

        const auto folder = cache.getChildFile (folderName);
       #else
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (folderName);
       #endif
        juce::String reason;

        if (makePrivateFolder (folder, reason))
            return folder;

        if (why != nullptr)
            *why = reason;

        return {};
    }

    juce::File makeDownloadFolder (const juce::String& productKey, juce::String* why)
    {
        const auto base = downloadsFolder (why);

        if (base == juce::File())
            return {};

        // deleteEarlierDownloads matches on the key and dash in front; the random 64-bit part
        // keeps downloads of one product apart.
        const auto name = productKey + "-" + juce::String::toHexString (juce::Random().nextInt64()).toLowerCase();
        const auto folder = base.getNonexistentChildFile (name, {}, false);
        juce::String reason;

        if (makePrivateFolder (folder, reason))
            return folder;

        if (why != nullptr)
            *why = reason;

        return {};
    }

    HeldDownloadFolder::HeldDownloadFolder (juce::File f)
        : folder (std::move (f))
    {
        const std::lock_guard<std::mutex> g (heldLock());
        heldPaths().insert (folder.getFullPathName());
    }

    HeldDownloadFolder::~HeldDownloadFolder()
    {
        const std::lock_guard<std::mutex> g (heldLock());
        // Erasing by iterator removes one entry; erasing by value would also drop other holds on
        // the same path.
        heldPaths().erase (heldPaths().find (folder.getFullPathName()));
    }

    std::shared_ptr<const HeldDownloadFolder> makeHeldDownloadFolder (const juce::String& productKey, juce::String* why)
    {
        juce::File folder;

        {
            const std::lock_guard<std::mutex> g (heldLock());
            folder = makeDownloadFolder (productKey, why);

            if (folder == juce::File())
                return {};

            heldPaths().insert (folder.getFullPathName());
        }

        // Held twice for a moment: the folder is never unheld between its making and the hold.
        auto held = std::make_shared<const HeldDownloadFolder> (folder);

        // Drops the temporary entry and leaves the one that lives as long as the returned object.
        // The lock above had to end first, because the HeldDownloadFolder constructor takes the
        // same non-recursive mutex.
        const std::lock_guard<std::mutex> g (heldLock());
        heldPaths().erase (heldPaths().find (folder.getFullPathName()));
        return held;
    }

    void deleteEarlierDownloads (const juce::String& productKey)
    {
        const auto base = downloadsFolder();

        if (base == juce::File())
            return;

        const std::lock_guard<std::mutex> g (heldLock());

        for (const auto& entry : juce::RangedDirectoryIterator (base, false, productKey + "-*",
                                                                juce::File::findFilesAndDirectories
                                                                    | juce::File::ignoreHiddenFiles))
        {
            const auto& f = entry.getFile();

            if (heldPaths().count (f.getFullPathName()) > 0)
                continue;

            // A link is removed itself, not what it points to. Plain files are left alone.
            if (f.isSymbolicLink())
                f.deleteFile();
            else if (entry.isDirectory())
                f.deleteRecursively (false);
        }
    }

    bool deleteDownloadFolder (const juce::File& folder)
    {
        const auto base = downloadsFolder();

        // Only a direct child of the downloads folder is deleted, so a wrong path cannot wipe some
        // other folder. Held paths are not consulted here.
        if (base == juce::File() || folder.getParentDirectory() != base)
            return false;

        return folder.isSymbolicLink() ? folder.deleteFile() : folder.deleteRecursively (false);
    }

    juce::String installerFileName (const juce::String& productKey, const Version& version,
                                    const juce::String& platform)
    {
        const auto stem = productKey + "-" + version.toString();

        if (platform.startsWith ("mac"))
            return stem + ".pkg";

        // The whole platform string is kept, so "linux-x64" ends the name in "-linux-x64".
        // Anything that is neither mac nor linux, an empty string included, gets the setup name
        // below.
        if (platform.startsWith ("linux"))
            return stem + "-" + platform;

        return stem + "-Setup.exe";
    }

    juce::String sha256Of (const juce::File& file, const ShouldStop& shouldStop)
    {
        juce::FileInputStream in (file);

        // An empty result stands for a failure and for a stop alike; checkDownload tells them
        // apart by asking shouldStop again.
        if (in.failedToOpen() || ! cryptoLibraryReady())
            return {};

        // Hashed piece by piece so that a cancelled job stops within one piece, however
        // large the installer.
        constexpr int pieceBytes = 65536;
        juce::HeapBlock<unsigned char> piece ((size_t) pieceBytes);
        crypto_hash_sha256_state state;
        crypto_hash_sha256_init (&state);

        for (;;)
        {
            if (shouldStop && shouldStop())
                return {};

            const auto n = in.read (piece.get(), pieceBytes);

            if (n < 0)
                return {};

            if (n == 0)
                break;

            crypto_hash_sha256_update (&state, piece.get(), (unsigned long long) n);
        }

        // The loop takes 0 as the end of the file, so an error recorded by the stream is looked
        // for here before the hash of a partial file is given out.
        if (in.getStatus().failed())
            return {};

        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256_final (&state, digest);
        // The 32 bytes become 64 lower-case digits without spaces, the form checkDownload
        // compares.
        return juce::String::toHexString (digest, (int) sizeof (digest), 0).toLowerCase();
    }

    DownloadCheck checkDownload (const juce::File& file, const Installer& installer, const ShouldStop& shouldStop)
    {
        if (file.existsAsFile() && file.getSize() == installer.size)
        {
            const auto digest = sha256Of (file, shouldStop);

            // Asked before the digest is compared: a stopped hash is empty and would otherwise
            // count as a mismatch and delete the file. This relies on shouldStop still answering
            // true after it has once done so.
            if (shouldStop && shouldStop())
                return DownloadCheck::cancelled;

            // The first test keeps a failed hash from matching an installer entry whose sha256 is
            // empty.
            if (digest.isNotEmpty() && digest == installer.sha256.toLowerCase())
                return DownloadCheck::matches;
        }

        // The whole folder goes, with anything else in it; for a file kept elsewhere only the file
        // itself is deleted.
        if (! deleteDownloadFolder (file.getParentDirectory()))
            file.deleteFile();

        return DownloadCheck::mismatch;
    }
}
