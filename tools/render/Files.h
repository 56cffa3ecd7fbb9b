#pragma once

#include <juce_core/juce_core.h>
#include <sys/types.h>

// The offline host's files apart from their audio: inputs are read only when they are
// regular files, outputs go only to a regular file or a new name, and each output is
// written beside its target and moved into place at the end. SIGINT and SIGTERM end the
// process at any stage and take every unfinished output with them.
namespace skld::render
{
    // What went wrong, in words for the user; empty when nothing did.
    using Problem = juce::String;

    // A descriptor open for reading on `file`, or -1 with `problem` set. Anything but a
    // regular file is refused before it is opened: opening a named pipe blocks until a
    // writer comes, and a device reads for ever. `what` names the file in the message
    // ("input file", "state file").
    int openRegularFile (const juce::File& file, const juce::String& what, Problem& problem);

    // The whole of a regular file of at most `limit` bytes, or false with `problem` set.
    bool readRegularFile (const juce::File& file, const juce::String& what, juce::int64 limit,
                          juce::MemoryBlock& data, Problem& problem);

    // The same file whatever path names it: device and inode where it exists, else the
    // full path with its folder's links resolved.
    struct FileIdentity
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        juce::String path;

        bool operator== (const FileIdentity& other) const;
    };

    FileIdentity identify (const juce::File& file);

    // Where an output given as `file` is written, or `problem` when it may not be: the file
    // itself when it is a writable regular file or a new name in an existing folder, the
    // file a symbolic link names when that is a writable regular file. Refused: folders,
    // devices, named pipes, sockets, links to anything else or to nothing, files without
    // write permission, missing folders, folders that cannot be written to, and names longer
    // than a folder entry holds.
    juce::File checkOutput (const juce::File& file, Problem& problem);

    // A hidden sibling of the target, removed unless it is moved into place; a signal that
    // ends the process removes it too. Its name stays within the 255 bytes a folder entry
    // holds whatever the target's name.
    class PartFile
    {
    public:
        explicit PartFile (const juce::File& target);
        ~PartFile();

        PartFile (const PartFile&) = delete;
        PartFile& operator= (const PartFile&) = delete;

        const juce::File& file() const noexcept { return temp; }

        // Renames the part file over the target in one step (a link at the target's path
        // would be replaced, which is why targets are resolved first).
        bool moveIntoPlace();

    private:
        juce::File target, temp;
        int slot = -1;
    };

    // Makes SIGINT and SIGTERM remove every part file, say so and end the process.
    void installInterruptHandlers();

    // While one lives, a signal waits: the outputs are being moved into place, and ending
    // half-way would leave some of them old and some new. Its end delivers a signal that
    // came meanwhile.
    class InterruptsDeferred
    {
    public:
        InterruptsDeferred();
        ~InterruptsDeferred();

        // Every output is in place: a signal from now on says so as it ends the process.
        void outputsInPlace();
    };
}
