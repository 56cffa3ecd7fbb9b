/*
 * Streams audio between files and de-interleaved float buffers through libsndfile, and brings an
 * input to the render's sample rate. Opening an input checks its header and decodes its first
 * frames into a lookahead, which reading uses up before it decodes more; a short decode marks the
 * end and words the reason for a warning. Output is interleaved again and written as 24-bit, and
 * its success is known once close has returned true. The resampling stage holds a reference to its
 * reader, which must outlive it, and keeps unused input between blocks.
 */
#include "AudioFiles.h"

#include "Files.h"

#include <cmath>
#include <sndfile.h>
#include <unistd.h>

namespace skld::render
{
    // Owns both the libsndfile handle and the descriptor beneath it. The handle goes first,
    // because closing it may still use the descriptor.
    struct AudioFileReader::Handle
    {
        SNDFILE* file = nullptr;
        int fd = -1;
        ~Handle()
        {
            if (file != nullptr)
                sf_close (file);
            if (fd >= 0)
                ::close (fd);
        }
    };

    // The file is opened by path here, so libsndfile owns the descriptor and there is none to
    // close. After close() the pointer is null and the destructor does nothing.
    struct AudioFileWriter::Handle
    {
        SNDFILE* file = nullptr;
        ~Handle()
        {
            if (file != nullptr)
                sf_close (file);
        }
    };

    namespace
    {
        // libsndfile notes a chunk longer than the file as "data : <claimed> (should be
        // <held>)" in its log, and then reads what is there.
        bool claimsMoreThanItHolds (SNDFILE* file)
        {
            // Zeroed, so it reads as an empty string if the command writes nothing.
            char log[8192] = {};
            sf_command (file, SFC_GET_LOG_INFO, log, (int) sizeof (log));

            for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (log)))
            {
                const auto l = line.trim();
                // "data" is the sample chunk of a WAV file, "SSND" that of an AIFF file.
                if ((l.startsWith ("data") || l.startsWith ("SSND")) && l.contains ("(should be"))
                    return true;
            }
            return false;
        }
    }

    std::unique_ptr<AudioFileReader> AudioFileReader::open (const juce::File& file, Problem& problem)
    {
        const auto name = file.getFullPathName();
        std::unique_ptr<AudioFileReader> reader (new AudioFileReader());
        reader->name = name;
        // Made before anything is opened: each early return below destroys the reader, and the
        // handle then closes whatever was open by then.
        reader->handle = std::make_unique<Handle>();
        reader->handle->fd = openRegularFile (file, "input file", problem);
        if (reader->handle->fd < 0)
            return nullptr;

        SF_INFO info {};
        // SF_FALSE leaves the descriptor to Handle; with SF_TRUE it would be closed twice.
        reader->handle->file = sf_open_fd (reader->handle->fd, SFM_READ, &info, SF_FALSE);

        // There is no handle to ask after a failed open, so the null argument asks for the error
        // of the last failed open.
        if (reader->handle->file == nullptr)
        {
            problem = "cannot read input file " + name + ": not a supported audio file, or its header is damaged ("
                      + juce::String (sf_strerror (nullptr)).trimCharactersAtEnd (".") + ")";
            return nullptr;
        }
        if (info.channels < 1 || info.channels > 2)
        {
            problem = "input file " + name + " has " + juce::String (info.channels)
                      + " channels: only mono and stereo are supported";
            return nullptr;
        }
        if (info.samplerate < 8000 || info.samplerate > 384000)
        {
            problem = "input file " + name + " has a sample rate of " + juce::String (info.samplerate)
                      + " Hz: only 8000 to 384000 Hz are supported";
            return nullptr;
        }

        // Channels are 1 or 2 and the rate is at least 8000 from here on, so the later divisions
        // by either cannot meet a zero.
        reader->channels = info.channels;
        reader->rate = info.samplerate;
        // libsndfile gives SF_COUNT_MAX when the header has no length. An Ogg file always
        // ends on a page that holds it, so there that means the end is missing.
        const auto unknown = info.frames == SF_COUNT_MAX || info.frames < 0;
        // With -1, noteEnd skips its comparison of lengths instead of calling every such file cut
        // short.
        reader->expected = unknown ? -1 : info.frames;
        reader->lengthUnreadable = unknown && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;

        if (claimsMoreThanItHolds (reader->handle->file))
        {
            reader->warning = "input file " + name + " is shorter than its header says (truncated or damaged): rendering the "
                              + juce::String (info.frames) + " frames it holds";
            // Keeps noteEnd from replacing this warning with a second one about the same damage.
            reader->warned = true;
        }

        // The first frames now, so a file whose audio cannot be decoded at all is refused
        // before anything is written.
        constexpr int firstFrames = 4096;
        reader->lookahead.resize ((size_t) firstFrames * (size_t) reader->channels);
        // Shrinks to what was decoded. A stereo file of 1000 frames first gets room for 8192
        // floats, keeps 2000, and has already been marked as ended.
        reader->lookahead.resize ((size_t) reader->decode (reader->lookahead.data(), firstFrames) * (size_t) reader->channels);
        // No frames and no stop reason is a file that is sound but empty: it is accepted, and
        // hasAudio() then gives false.
        if (reader->decoded == 0 && reader->stopReason.isNotEmpty())
        {
            problem = "cannot read input file " + name + ": no audio could be decoded (" + reader->stopReason + ")";
            return nullptr;
        }
        return reader;
    }

    AudioFileReader::~AudioFileReader() = default;

    // Decodes interleaved frames and takes any short count as the end. From then on it returns 0
    // without asking libsndfile again, so noteEnd runs once per file.
    int AudioFileReader::decode (float* out, int numFrames)
    {
        if (ended)
            return 0;
        const auto got = (int) std::max<sf_count_t> (0, sf_readf_float (handle->file, out, numFrames));
        decoded += got;
        if (got < numFrames)
            noteEnd();
        return got;
    }

    // The decoder has ended: at the end of the audio, or early (an error, fewer frames than
    // the header gives, an end that cannot be found).
    void AudioFileReader::noteEnd()
    {
        // The first matching reason wins, and a decoder error outranks a mere difference in
        // length. With 48000 frames expected at 48000 Hz and 24000 decoded, the warning says the
        // audio stops at 0.500 s (frame 24000).
        ended = true;
        if (sf_error (handle->file) != SF_ERR_NO_ERROR)
            stopReason = juce::String (sf_strerror (handle->file)).fromFirstOccurrenceOf ("Error : ", false, false)
                             .trimCharactersAtEnd (".");
        else if (expected >= 0 && decoded < expected)
            stopReason = "the header gives " + juce::String (expected) + " frames";
        else if (lengthUnreadable)
            stopReason = "its length cannot be read: cut short";
        // The reason is stored even when a warning was given before, since open reads it to decide
        // on a refusal. An empty one means a normal end.
        if (stopReason.isEmpty() || warned)
            return;
        warned = true;
        warning = "input file " + name + " is damaged or cut short: its audio stops at "
                  + juce::String ((double) decoded / rate, 3) + " s (frame " + juce::String (decoded) + "; "
                  + stopReason + ")";
    }

    int AudioFileReader::read (juce::AudioBuffer<float>& out, int numFrames)
    {
        // What open decoded comes first.
        const auto* source = lookahead.data() + lookaheadUsed;
        // A call may give fewer frames than asked before the end, because lookahead and fresh
        // audio are not mixed in one call. With 4096 frames held and blocks of 1000, the fifth
        // call gives 96 and the sixth decodes. Callers must take just 0 as the end.
        auto got = (int) std::min<size_t> ((size_t) numFrames, (lookahead.size() - lookaheadUsed) / (size_t) channels);
        lookaheadUsed += (size_t) got * (size_t) channels;
        if (got == 0)
        {
            interleaved.resize ((size_t) numFrames * (size_t) channels);
            got = decode (interleaved.data(), numFrames);
            source = interleaved.data();
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* dest = out.getWritePointer (ch);
            // In a stereo file the right sample of frame 3 is at 3 * 2 + 1 = 7.
            for (int i = 0; i < got; ++i)
                dest[i] = source[(size_t) (i * channels + ch)];
        }
        return got;
    }

    std::unique_ptr<AudioFileWriter> AudioFileWriter::create (const juce::File& file, int sampleRate, int channels,
                                                              Problem& problem)
    {
        std::unique_ptr<AudioFileWriter> writer (new AudioFileWriter());
        writer->handle = std::make_unique<Handle>();
        writer->channels = channels;
        SF_INFO info {};
        info.samplerate = sampleRate;
        info.channels = channels;
        // RF64 has room for sizes beyond the 4 GB of WAV. Falling back to WAV has to be requested
        // before the first audio is written, hence the command straight after opening.
        info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_24;
        writer->handle->file = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);

        if (writer->handle->file == nullptr)
        {
            problem = "cannot write " + file.getFullPathName() + ": " + juce::String (sf_strerror (nullptr));
            return nullptr;
        }

        // A plain WAV file whenever the audio fits in one.
        sf_command (writer->handle->file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
        return writer;
    }

    AudioFileWriter::~AudioFileWriter() = default;

    // The buffer must have at least the channels given to create, and numFrames samples in each.
    // False means libsndfile took fewer frames than it was handed, as on a full disk.
    bool AudioFileWriter::write (const juce::AudioBuffer<float>& in, int numFrames)
    {
        interleaved.resize ((size_t) numFrames * (size_t) channels);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* src = in.getReadPointer (ch);
            for (int i = 0; i < numFrames; ++i)
                interleaved[(size_t) (i * channels + ch)] = src[i];
        }
        return sf_writef_float (handle->file, interleaved.data(), numFrames) == numFrames;
    }

    // Clearing the pointer first keeps the destructor from closing the file again; a second call
    // gives false. Left to the destructor, the file is closed too, but a failure goes unnoticed.
    // Nothing may be written afterwards.
    bool AudioFileWriter::close()
    {
        auto* file = std::exchange (handle->file, nullptr);
        return file != nullptr && sf_close (file) == 0;
    }

    // From 96000 Hz to 48000 Hz the ratio is 2, so 1000 input frames are expected to give 500.
    // Each channel has its own interpolator, because each carries the history of its signal from
    // block to block.
    ResampledInput::ResampledInput (AudioFileReader& r, double outputRate)
        : reader (r),
          ratio (r.getSampleRate() / outputRate),
          interpolators ((size_t) r.getNumChannels())
    {
        if (reader.getExpectedLength() >= 0)
            expected = std::floor ((double) reader.getExpectedLength() / ratio);
    }

    // Makes sure pending holds at least the needed samples per channel, padded with silence once
    // the reader has run out. Short reads are normal, so it loops.
    void ResampledInput::fill (int needed)
    {
        // Grows without losing the samples left from the last block.
        if (pending.getNumSamples() < needed)
            pending.setSize (reader.getNumChannels(), needed, true, true, false);

        while (pendingCount < needed)
        {
            // A view of the free part of pending, so the reader writes straight into place. It is
            // rebuilt each time round because its start moves.
            juce::AudioBuffer<float> tail (pending.getArrayOfWritePointers(), pending.getNumChannels(), pendingCount,
                                           needed - pendingCount);
            const auto got = ended ? 0 : reader.read (tail, needed - pendingCount);
            // Counts the file's own frames and not the padding; read works out from it how much of
            // a block is real.
            inputFrames += got;

            if (got == 0)
            {
                // After the end, silence.
                ended = true;
                pending.clear (pendingCount, needed - pendingCount);
                pendingCount = needed;
            }
            pendingCount += got;
        }
    }

    int ResampledInput::read (juce::AudioBuffer<float>& out, int numFrames)
    {
        const auto channels = reader.getNumChannels();

        // Equal rates divide to exactly 1.0, and the samples are then copied unchanged.
        if (ratio == 1.0)
        {
            fill (numFrames);
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, 0, pending, ch, 0, numFrames);
            // This path takes all that fill brought, so nothing is left over.
            pendingCount = 0;
        }
        else
        {
            // The interpolator needs a few input samples beyond the ones it steps over.
            const auto needed = (int) std::ceil (numFrames * ratio) + 8;
            // A block of 512 at a ratio of 2 asks for 1024 + 8 = 1032 samples.
            fill (needed);

            int used = 0;
            // All channels run with the same ratio and count from the same starting state, so they
            // use up equally many samples and one count serves for all.
            for (int ch = 0; ch < channels; ++ch)
                used = interpolators[(size_t) ch].process (ratio, pending.getReadPointer (ch), out.getWritePointer (ch), numFrames);

            // What is left moves to the front for the next block.
            used = std::min (used, pendingCount);
            // If 1024 of 1032 samples were used, the last 8 become samples 0 to 7 and the next
            // fill reads that many fewer.
            for (int ch = 0; ch < channels; ++ch)
            {
                auto* data = pending.getWritePointer (ch);
                std::copy (data + used, data + pendingCount, data);
            }
            pendingCount -= used;
        }

        // Until the input has ended every frame is its own; then as many as its frames
        // make at this rate.
        auto real = numFrames;
        // With 1000 input frames at a ratio of 2, 500 are available. In blocks of 256 the second
        // gives 500 - 256 = 244, and the third, at 500 - 512, is clamped to 0.
        if (ended)
        {
            const auto available = ratio == 1.0 ? inputFrames : (juce::int64) std::floor ((double) inputFrames / ratio);
            real = (int) juce::jlimit<juce::int64> (0, numFrames, available - produced);
        }
        // Silence counts too, so the difference above keeps falling after the end and the result
        // stays 0.
        produced += numFrames;
        return real;
    }
}
