/*
 * Opens inputs, vets output paths and keeps half-written outputs from being left behind. An input
 * must be a regular file both by its path and once opened. An output is written to a part file
 * beside its target and renamed over it when complete. Each part file claims a slot in static
 * memory, from which the signal handler removes it if the program is interrupted; a deferral
 * object holds that handler back, so that moving the outputs into place is not cut in two. The
 * slots and flags are shared by the whole process.
 */
#include "Files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skld::render
{
    namespace
    {
        // Words that complete "it is ..." in a message. Callers have already ruled out a regular
        // file.
        juce::String kindOf (mode_t mode)
        {
            if (S_ISDIR (mode))
                return "a folder";
            if (S_ISFIFO (mode))
                return "a named pipe";
            if (S_ISCHR (mode) || S_ISBLK (mode))
                return "a device";
            if (S_ISSOCK (mode))
                return "a socket";
            return "not a regular file";
        }

        juce::String errorText (int error) { return juce::String (std::strerror (error)); }

        // A folder entry holds at most this many bytes of name.
        constexpr int maxNameBytes = 255;
    }

    // Gives a descriptor the caller must close, or -1 with the problem set. Reads on it block as
    // usual, since O_NONBLOCK is taken off again after the checks.
    int openRegularFile (const juce::File& file, const juce::String& what, Problem& problem)
    {
        const auto name = file.getFullPathName();
        struct stat info {};
        // stat follows symbolic links, so a link to a regular file is accepted.
        if (::stat (name.toRawUTF8(), &info) != 0)
        {
            problem = "cannot read " + what + " " + name + ": " + (errno == ENOENT ? juce::String ("not found") : errorText (errno));
            return -1;
        }
        if (! S_ISREG (info.st_mode))
        {
            problem = "cannot read " + what + " " + name + ": it is " + kindOf (info.st_mode) + ", not a regular file";
            return -1;
        }

        // O_NONBLOCK: should the path have become a pipe since, opening does not wait for a
        // writer, and fstat below sees it.
        const auto fd = ::open (name.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
        {
            problem = "cannot read " + what + " " + name + ": " + errorText (errno);
            return -1;
        }
        // Looks at the file actually opened, whatever the path has come to mean since the first
        // check.
        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            ::close (fd);
            problem = "cannot read " + what + " " + name + ": it is not a regular file";
            return -1;
        }
        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }

    // Reads the whole file if it has at most limit bytes; exactly limit is still accepted. Once
    // the file is open, every failure falls through to the end, where the descriptor is closed and
    // data is emptied.
    bool readRegularFile (const juce::File& file, const juce::String& what, juce::int64 limit,
                          juce::MemoryBlock& data, Problem& problem)
    {
        const auto fd = openRegularFile (file, what, problem);
        if (fd < 0)
            return false;

        const auto tooLarge = [&] {
            problem = what + " " + file.getFullPathName() + " is too large: at most "
                      + juce::String (limit) + " bytes are read";
        };

        struct stat info {};
        auto ok = ::fstat (fd, &info) == 0;
        if (ok && info.st_size > limit)
        {
            tooLarge();
            ok = false;
        }

        // One byte beyond the limit, to notice a file that grew meanwhile.
        size_t got = 0;
        // For a file of 60 bytes and a limit of 100 this makes 61, and the spare byte lets the
        // loop meet the end of the file without growing the buffer.
        if (ok)
            data.setSize ((size_t) std::min<juce::int64> (limit, info.st_size) + 1);
        while (ok)
        {
            // A full buffer means the file is longer than fstat said. It doubles, but to no more
            // than limit + 1: from 61 to 101 in the example above. Filling even that proves the
            // file too large.
            if (got == data.getSize())
            {
                if ((juce::int64) got > limit)
                {
                    tooLarge();
                    ok = false;
                    break;
                }
                data.setSize (std::min<size_t> ((size_t) limit + 1, data.getSize() * 2));
            }
            const auto r = ::read (fd, static_cast<char*> (data.getData()) + got, data.getSize() - got);
            // A signal arrived before any byte was read: nothing is lost, so try again.
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
            {
                problem = "cannot read " + what + " " + file.getFullPathName() + ": " + errorText (errno);
                ok = false;
            }
            // 0 is the end of the file and a negative count an error. A positive count may be less
            // than asked for, so the loop goes on.
            if (r <= 0)
                break;
            got += (size_t) r;
        }
        ::close (fd);
        // Drops the spare room, or everything after a failure.
        data.setSize (ok ? got : 0);
        return ok;
    }

    // Two existing files are compared by device and inode, so hard links and symbolic links to one
    // file count as the same. Two new names are compared by path; an existing file and a new name
    // are never equal.
    bool FileIdentity::operator== (const FileIdentity& other) const
    {
        if (exists && other.exists)
            return device == other.device && inode == other.inode;
        return exists == other.exists && path == other.path;
    }

    FileIdentity identify (const juce::File& file)
    {
        FileIdentity id;
        struct stat info {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        {
            id.exists = true;
            id.device = info.st_dev;
            id.inode = info.st_ino;
            return id;
        }
        // A new name: its folder resolved, so two spellings of one folder agree.
        char resolved[PATH_MAX];
        const auto folder = file.getParentDirectory().getFullPathName();
        // If /music links to /data, then /music/a.wav and /data/a.wav both become /data/a.wav. A
        // folder that cannot be resolved is kept as it was spelled.
        id.path = (::realpath (folder.toRawUTF8(), resolved) != nullptr ? juce::String::fromUTF8 (resolved) : folder)
                  + "/" + file.getFileName();
        return id;
    }

    // Gives the file to write, or an empty File with the problem set; it creates nothing itself.
    // For a symbolic link the result is the file it leads to, since renaming over the link would
    // replace the link.
    juce::File checkOutput (const juce::File& file, Problem& problem)
    {
        const auto name = file.getFullPathName();
        const auto refuse = [&] (const juce::String& why) {
            problem = "cannot write " + name + ": " + why;
            return juce::File();
        };

        // Counted in bytes, not characters: 200 letters of two bytes each make 400 and are
        // refused.
        if ((int) file.getFileName().getNumBytesAsUTF8() > maxNameBytes)
            return refuse ("its name is longer than " + juce::String (maxNameBytes) + " bytes");

        struct stat info {};
        // lstat sees the link itself. With stat, a link to nothing would look like a new name.
        if (::lstat (name.toRawUTF8(), &info) != 0)
        {
            if (errno != ENOENT && errno != ENOTDIR) // ENOTDIR: a file stands where a folder would
                return refuse (errorText (errno));
            // A new name, in a folder that must exist already.
            struct stat folder {};
            // The ENOTDIR case ends here as well, because the parent is not a folder.
            if (::stat (file.getParentDirectory().getFullPathName().toRawUTF8(), &folder) != 0 || ! S_ISDIR (folder.st_mode))
                return refuse ("its folder does not exist");
            if (::access (file.getParentDirectory().getFullPathName().toRawUTF8(), W_OK) != 0)
                return refuse ("its folder cannot be written to (" + errorText (errno) + ")");
            return file;
        }

        auto target = file;
        if (S_ISLNK (info.st_mode))
        {
            // A link to a regular file: that file is written and the link stays.
            char resolved[PATH_MAX];
            // Overwrites info with the linked file's details, so the checks that follow judge that
            // file and not the link.
            if (::stat (name.toRawUTF8(), &info) != 0 || ::realpath (name.toRawUTF8(), resolved) == nullptr)
                return refuse ("it is a symbolic link to nothing");
            if (! S_ISREG (info.st_mode))
                return refuse ("it is a symbolic link to " + kindOf (info.st_mode));
            target = juce::File (juce::String::fromUTF8 (resolved));
        }
        if (! S_ISREG (info.st_mode))
            return refuse ("it is " + kindOf (info.st_mode) + ", not a regular file");

        // The permission bits themselves: run as root, access() allows every write, and the
        // file would be replaced against its owner's word.
        if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access (target.getFullPathName().toRawUTF8(), W_OK) != 0)
            return refuse ("it is read-only");
        // The part file is made beside it.
        if (::access (target.getParentDirectory().getFullPathName().toRawUTF8(), W_OK) != 0)
            return refuse ("its folder cannot be written to (" + errorText (errno) + ")");
        return target;
    }

    // ---------------------------------------------------------------------------------
    // Part files the signal handler removes: fixed slots, so the handler reads only memory
    // that is always there, and calls only unlink, write and raise.

    namespace
    {
        constexpr int maxParts = 8;
        char partPaths[maxParts][PATH_MAX];
        volatile std::sig_atomic_t partInUse[maxParts] = {};
        // While deferring is set, the handler just stores the signal in deferredSignal. committed
        // selects which message it prints.
        volatile std::sig_atomic_t deferring = 0, deferredSignal = 0, committed = 0;

        int claimSlot (const juce::File& file)
        {
            const auto path = file.getFullPathName();
            // A path of PATH_MAX bytes would leave no room for the terminating zero that strcpy
            // writes.
            if ((int) path.getNumBytesAsUTF8() >= PATH_MAX)
                return -1;
            for (int i = 0; i < maxParts; ++i)
                if (partInUse[i] == 0)
                {
                    // The flag is set after the copy, so a signal that arrives in between finds
                    // the slot free and passes over it.
                    std::strcpy (partPaths[i], path.toRawUTF8());
                    partInUse[i] = 1;
                    return i;
                }
            return -1;
        }

        // Removes the claimed part files, says whether outputs were written, and ends the process.
        // While deferred it does no more than note the signal, a later one replacing an earlier.
        extern "C" void onInterrupt (int signal)
        {
            if (deferring != 0)
            {
                deferredSignal = signal;
                return;
            }
            for (int i = 0; i < maxParts; ++i)
                if (partInUse[i] != 0)
                    ::unlink (partPaths[i]);
            static const char unwritten[] = "skelder-render: interrupted: no output was written\n";
            static const char written[] = "skelder-render: interrupted after the outputs were written\n";
            [[maybe_unused]] const auto ignored = committed != 0 ? ::write (STDERR_FILENO, written, sizeof (written) - 1)
                                                                 : ::write (STDERR_FILENO, unwritten, sizeof (unwritten) - 1);
            // With the default action restored, the process dies of the signal itself, and its
            // parent sees that in the exit status.
            std::signal (signal, SIG_DFL);
            std::raise (signal);
        }

        // The target's name, cut to leave room for the dot and the suffix, at a character
        // boundary.
        juce::String partName (const juce::File& target)
        {
            // The random part keeps two runs with the same target apart. Padding makes the suffix
            // 22 bytes long every time, which with the dot leaves 232 of the 255 for the name.
            const auto suffix = ".part-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).paddedLeft ('0', 16);
            auto stem = target.getFileName();
            while ((int) (stem.getNumBytesAsUTF8() + suffix.getNumBytesAsUTF8()) + 1 > maxNameBytes)
                stem = stem.dropLastCharacters (1);
            return "." + stem + suffix;
        }
    }

    PartFile::PartFile (const juce::File& t)
        : target (t), temp (t.getSiblingFile (partName (t)))
    {
        // The slot is claimed before anything has been written under this name, so an interrupt
        // finds the file from its first byte.
        slot = claimSlot (temp);
        jassert (slot >= 0);
    }

    // After a successful move the temporary name is gone and deleting it does nothing; otherwise
    // this discards the unfinished output. The slot is freed last, so the handler can still remove
    // the file until then.
    PartFile::~PartFile()
    {
        temp.deleteFile();
        if (slot >= 0)
            partInUse[slot] = 0;
    }

    // The part file is in the target's folder, so the rename stays within one file system and
    // replaces an existing target in one step. The part must be completely written and closed by
    // now. On failure the old target is untouched.
    bool PartFile::moveIntoPlace()
    {
        return ::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    }

    void installInterruptHandlers()
    {
        std::signal (SIGINT, onInterrupt);
        std::signal (SIGTERM, onInterrupt);
    }

    // A flag and not a counter: these objects must not be nested, as the inner one's end would
    // lift the outer one's deferral.
    InterruptsDeferred::InterruptsDeferred() { deferring = 1; }

    // Call this once the moves are done. It is not reset, so later interrupts also report that
    // outputs were written.
    void InterruptsDeferred::outputsInPlace() { committed = 1; }

    InterruptsDeferred::~InterruptsDeferred()
    {
        // Cleared first, or the call below would just store the signal again. A signal that came
        // meanwhile now takes its full course: the remaining part files are removed and the
        // process ends.
        deferring = 0;
        if (const auto signal = deferredSignal; signal != 0)
            onInterrupt (signal);
    }
}
