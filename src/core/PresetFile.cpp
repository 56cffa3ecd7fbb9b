/*
 * Saves a processor's settings to a preset file and loads them back, checking at each step that a
 * failure changes as little as possible. Saving settles the file name, takes the settings as XML
 * from the processor, stamps product and preset name on the root, and writes through a temporary
 * file. Loading runs the full check first and hands the parsed document to the processor only when
 * it passed. Outcomes travel in a Result whose message is meant for the user. The processor's
 * preset name and change counter are touched here only after a successful write; on loading, the
 * processor updates them itself.
 */
#include "core/PresetFile.h"
#include "core/PluginProcessor.h"
#include "core/SafeXml.h"
#include "PluginInfo.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SKLDPresetFile
{
namespace
{
    const juce::String productId { skld::info::productId };
    const juce::String productName { skld::info::productName };

    juce::String quotedName (const juce::File& file)
    {
        return "\"" + file.getFileName() + "\"";
    }

    // The braces follow the field order of Result: ok, message, file, exists. A failure made here
    // never asks for a replace confirmation.
    Result failure (const juce::File& file, const juce::String& message)
    {
        return { false, message, file, false };
    }

    // Reads a regular file of at most maxFileSize bytes. Named pipes, devices and other
    // special files are refused before anything reads them: reading could block.
    enum class ReadOutcome { ok, empty, tooLarge, unreadable };

    // The contents of data count only when the outcome is ok. A special file and a file of zero
    // bytes both come back as empty, so they share one message for the user.
    ReadOutcome readPresetBytes (const juce::File& file, juce::MemoryBlock& data)
    {
        const auto path = file.getFullPathName().toRawUTF8();

        struct stat info {};
        if (::stat (path, &info) != 0)
            return ReadOutcome::unreadable;
        if (! S_ISREG (info.st_mode) || info.st_size == 0)
            return ReadOutcome::empty;
        // A file of exactly 1048576 bytes is still accepted; one byte more is refused before it is
        // opened.
        if (info.st_size > maxFileSize)
            return ReadOutcome::tooLarge;

        // O_NONBLOCK: should the file have been swapped for a pipe since, opening won't hang,
        // and fstat below catches it.
        const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return ReadOutcome::unreadable;

        auto outcome = ReadOutcome::ok;

        // This looks at the opened descriptor, not the path, so it describes the very file that
        // the loop below reads. The size isn't tested again here because the loop measures it.
        if (::fstat (fd, &info) != 0)
            outcome = ReadOutcome::unreadable;
        else if (! S_ISREG (info.st_mode))
            outcome = ReadOutcome::empty;
        else
        {
            // Read one byte past the limit to notice a file that grew meanwhile.
            data.setSize ((size_t) maxFileSize + 1);
            size_t got = 0;

            while (got < data.getSize())
            {
                const auto r = ::read (fd, static_cast<char*> (data.getData()) + got, data.getSize() - got);
                // A signal can interrupt the call before any byte arrives; that is no error, so
                // the read is repeated.
                if (r < 0 && errno == EINTR)
                    continue;
                if (r < 0)
                {
                    outcome = ReadOutcome::unreadable;
                    break;
                }
                if (r == 0)
                    break;
                // A read may return fewer bytes than asked for, so the next one continues at this
                // offset until the file ends or the buffer is full.
                got += (size_t) r;
            }

            // Cuts the buffer down to the bytes really read, so no unfilled tail reaches the
            // parser. A full buffer holds 1048577 bytes, which the test below reports as tooLarge.
            data.setSize (got);

            if (outcome == ReadOutcome::ok)
                outcome = got == 0 ? ReadOutcome::empty
                        : (juce::int64) got > maxFileSize ? ReadOutcome::tooLarge
                                                          : ReadOutcome::ok;
        }

        ::close (fd);
        return outcome;
    }

    // The last thing in the text, trailing whitespace aside, must be the root's closing tag, so a
    // document with anything after it counts as incomplete too. The short form ending in "/>" is
    // accepted only for a root without child elements; otherwise a file cut off right after a
    // child such as a PARAM would pass.
    bool isComplete (const juce::String& text, const juce::XmlElement& root)
    {
        const auto trimmed = text.trimEnd();
        return trimmed.endsWith ("</" + root.getTagName() + ">")
            || (root.getNumChildElements() == 0 && trimmed.endsWith ("/>"));
    }

    // Writes the whole text to a temporary file beside the target and renames it over the
    // target, so a failed write leaves an existing preset as it was. Every write is checked
    // for its full count: a short write (disk full, file size limit) is a failure too.
    bool writeReplacing (const juce::File& target, const juce::String& text)
    {
        // The temporary name (".", the stem, "_temp", 8 hex digits, the extension) is kept
        // within the 255 bytes a folder entry holds, however long the preset's own name.
        auto stem = target.getFileNameWithoutExtension();
        const auto extra = 1 + 5 + 8 + (int) target.getFileExtension().getNumBytesAsUTF8();
        // The limit counts bytes, not characters, so whole characters are dropped until the UTF-8
        // length fits. With the 14-byte preset extension, extra is 28 and the stem may keep 227
        // bytes.
        while (stem.isNotEmpty() && (int) stem.getNumBytesAsUTF8() + extra > 255)
            stem = stem.dropLastCharacters (1);
        // A sibling of the target lies in the same folder, which the final rename relies on: it
        // can't move a file across file systems.
        juce::TemporaryFile temp (target.getSiblingFile (stem + target.getFileExtension()),
                                  juce::TemporaryFile::useHiddenFile);
        const auto tempPath = temp.getFile().getFullPathName();

        const int fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;

        const char* data = text.toRawUTF8();
        size_t left = text.getNumBytesAsUTF8();
        bool ok = true;

        while (ok && left > 0)
        {
            const auto r = ::write (fd, data, left);
            if (r < 0 && errno == EINTR)
                continue;
            // A result of 0 ends the loop as a failure; going on could repeat forever without
            // progress.
            ok = r > 0;
            if (ok)
            {
                data += r;
                left -= (size_t) r;
            }
        }

        // The data is flushed before the rename, so the target's name doesn't come to point at
        // contents that were never stored.
        ok = ok && ::fsync (fd) == 0;
        // close stands first so that it runs even when an earlier step failed; with ok in front,
        // the descriptor would leak. An error reported by close also stops the rename.
        ok = ::close (fd) == 0 && ok;

        // rename replaces the target in one step; the temporary file goes on failure.
        return ok && ::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    }
} // namespace

//==============================================================================
juce::File defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile (skld::info::companyName)
        .getChildFile (skld::info::productId)
        .getChildFile ("Presets");
}

juce::File ensureDefaultFolder()
{
    auto folder = defaultFolder();
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

bool hasPresetExtension (const juce::File& file)
{
    return file.getFileExtension().equalsIgnoreCase (extension);
}

juce::File withExtension (const juce::File& file)
{
    if (file == juce::File() || hasPresetExtension (file))
        return file;

    const auto e = file.getFileExtension();
    // The length includes the dot, so 1 to 15 letters or digits count as an extension: "Lead.txt"
    // becomes "Lead.skelderpreset", while "Lead.my tag" becomes "Lead.my tag.skelderpreset"
    // because of the space.
    const bool replaceable = e.length() >= 2 && e.length() <= 16
        && e.substring (1).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

    return file.getSiblingFile ((replaceable ? file.getFileNameWithoutExtension() : file.getFileName()) + extension);
}

juce::String suggestedFileName (const juce::String& presetName)
{
    // "Bass / Deep" gives "Deep"; a name without the separator is used whole. Characters not
    // allowed in file names are removed, which can leave nothing, hence the fallback.
    const auto name = juce::File::createLegalFileName (presetName.fromLastOccurrenceOf (" / ", false, false).trim());
    return name.isEmpty() ? juce::String ("My preset") : name;
}

bool wouldReplaceOtherFile (const juce::File& chosen)
{
    const auto target = withExtension (chosen);
    return target != chosen && target.exists();
}

bool looksNumeric (const juce::String& text)
{
    // Only the characters are tested, so "+-" passes as well; whether there is a number in the
    // text is decided by numericValue.
    const auto t = text.trim();
    return t.isNotEmpty() && t.containsOnly ("0123456789.-+eE");
}

std::optional<double> numericValue (const juce::String& text)
{
    return skld::safexml::finiteNumber (juce::var (text));
}

// The tests go from cheap to costly and the first that fails supplies the message. On failure,
// parsed is left as it was.
Result check (const juce::File& file, std::unique_ptr<juce::XmlElement>* parsed)
{
    const auto n = quotedName (file);

    if (! hasPresetExtension (file))
        return failure (file, n + " is not a " + productName + " preset. " + productName + " presets end in "
                                  + extension + ".");

    if (! file.existsAsFile())
        return failure (file, n + " could not be found.");

    juce::MemoryBlock data;
    switch (readPresetBytes (file, data))
    {
        case ReadOutcome::empty:      return failure (file, n + " is empty, so it was not loaded.");
        case ReadOutcome::tooLarge:   return failure (file, n + " is too large to be a preset, so it was not loaded.");
        case ReadOutcome::unreadable: return failure (file, n + " could not be read.");
        case ReadOutcome::ok:         break;
    }

    const auto text = juce::String::createStringFromData (data.getData(), (int) data.getSize());
    auto xml = skld::safexml::parse (text);

    if (xml == nullptr || ! isComplete (text, *xml))
        return failure (file, n + " is damaged or incomplete, so it was not loaded.");

    const auto product = xml->getStringAttribute ("product");

    // The root tag must match exactly, but a missing product attribute is accepted. The message
    // names the other product from productName, then from product, and stays general when both are
    // empty.
    if (xml->getTagName() != productId || (product.isNotEmpty() && product != productId))
    {
        const auto otherName = xml->getStringAttribute ("productName");
        const auto other = otherName.isNotEmpty() ? otherName : product;
        return failure (file, n + " is " + (other.isNotEmpty() ? "a preset for " + other : "not a " + productName + " preset")
                                  + ", so it was not loaded.");
    }

    // One PARAM with an id and a numeric-looking value is enough. The id isn't compared with the
    // real parameters; those the file lacks take their defaults on loading.
    bool hasSettings = false;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        hasSettings = hasSettings
                   || (param->getStringAttribute ("id").isNotEmpty() && looksNumeric (param->getStringAttribute ("value")));

    if (! hasSettings)
        return failure (file, n + " has no " + productName + " settings in it, so it was not loaded.");

    // A caller that only wants the verdict passes null.
    if (parsed != nullptr)
        *parsed = std::move (xml);

    return { true, {}, file, false };
}

//==============================================================================
Result save (SKLDProcessor& processor, const juce::File& chosen)
{
    Result result;
    // Set before any test, so every failure also carries the resolved name, and a caller can save
    // to result.file once the user has confirmed. That second call passes the test below, since
    // the name no longer changes.
    result.file = withExtension (chosen);
    const auto& file = result.file;

    if (file == juce::File())
    {
        result.message = "No file was chosen.";
        return result;
    }

    // The extension rule turned the chosen name into another file that exists: the
    // caller must confirm before it is replaced (by saving to result.file).
    if (wouldReplaceOtherFile (chosen))
    {
        result.exists = true;
        result.message = quotedName (file) + " already exists.";
        return result;
    }

    auto xml = processor.userPresetXml();
    if (xml == nullptr)
    {
        result.message = "The settings could not be read.";
        return result;
    }

    // The preset is named after the file, as in load, so saving and loading the same file give the
    // same name.
    const auto name = file.getFileNameWithoutExtension();
    xml->setAttribute ("product", productId);
    xml->setAttribute ("productName", productName);
    xml->setAttribute ("presetFormat", 1);
    xml->setAttribute ("presetName", name);

    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory() && folder.createDirectory().failed())
    {
        result.message = "The folder " + folder.getFullPathName() + " could not be created.";
        return result;
    }

    if (! writeReplacing (file, xml->toString()))
    {
        result.message = "The preset could not be written to " + file.getFullPathName()
                       + ". Check that the folder is not read-only.";
        return result;
    }

    // Reached only once the file is in place, so a failed save keeps the previous preset name.
    ++processor.presetChanges;
    processor.userPresetName = name;
    result.ok = true;
    return result;
}

Result load (SKLDProcessor& processor, const juce::File& file)
{
    std::unique_ptr<juce::XmlElement> parsed;
    auto result = check (file, &parsed);

    // The order matters: parsed is filled only when the check succeeded, and the && keeps it from
    // being dereferenced otherwise. A refusal by the processor comes before it changes any
    // parameter.
    if (result.ok && ! processor.loadUserPresetState (*parsed, file.getFileNameWithoutExtension()))
    {
        result.ok = false;
        result.message = quotedName (file) + " is not a " + productName + " preset, so it was not loaded.";
    }

    return result;
}
} // namespace SKLDPresetFile
