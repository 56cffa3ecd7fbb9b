/*
 * Streams audio through libsndfile in blocks, converting between its interleaved frames and
 * separate channels. The factory functions hand out a reader or writer only once the library has
 * opened the file; otherwise the caller gets null and a message. ResampledInput draws on a reader
 * it does not own, so the reader must outlive it. Its fill() tops up a queue of input samples, and
 * its read() turns the queue into output frames and carries the rest over. Blocks must be taken in
 * order, because reader, queue and interpolators keep their position between calls.
 */
#include "AudioFiles.h"

#include <cmath>
#include <sndfile.h>

namespace skld::render
{
    // Owns the library's file, so an early return from open() after a failed check closes it too.
    struct AudioFileReader::Handle
    {
        SNDFILE* file = nullptr;
        ~Handle()
        {
            if (file != nullptr)
                sf_close (file);
        }
    };

    // close() empties this pointer, which keeps the destructor from closing the same file again.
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
            // Zeroed first, so the text is an empty, terminated string even if the command writes
            // nothing.
            char log[8192] = {};
            sf_command (file, SFC_GET_LOG_INFO, log, (int) sizeof (log));

            for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (log)))
            {
                const auto l = line.trim();
                // WAV calls its audio chunk "data" and AIFF calls it "SSND"; the same note about
                // another chunk does not count.
                if ((l.startsWith ("data") || l.startsWith ("SSND")) && l.contains ("(should be"))
                    return true;
            }
            return false;
        }
    }

    std::unique_ptr<AudioFileReader> AudioFileReader::open (const juce::File& file, Problem& problem)
    {
        const auto name = file.getFullPathName();
        if (! file.existsAsFile())
        {
            problem = "input file not found: " + name;
            return nullptr;
        }

        std::unique_ptr<AudioFileReader> reader (new AudioFileReader());
        reader->handle = std::make_unique<Handle>();
        SF_INFO info {};
        reader->handle->file = sf_open (name.toRawUTF8(), SFM_READ, &info);

        // A failed open leaves no handle to ask, so the library's general error text is fetched
        // with a null one.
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

        reader->channels = info.channels;
        reader->rate = info.samplerate;
        // A negative count becomes 0, so getLength() never gives less than an empty file.
        reader->frames = std::max<sf_count_t> (0, info.frames);

        if (claimsMoreThanItHolds (reader->handle->file))
            reader->warning = "input file " + name + " is shorter than its header says (truncated or damaged): rendering the "
                              + juce::String (reader->frames) + " frames it holds";
        return reader;
    }

    AudioFileReader::~AudioFileReader() = default;

    // The caller provides at least `channels` channels and `numFrames` samples in `out`. Sample i
    // of channel ch sits at i * channels + ch, so the right sample of stereo frame 3 is at index
    // 7. Samples past the returned count keep their old contents.
    int AudioFileReader::read (juce::AudioBuffer<float>& out, int numFrames)
    {
        interleaved.resize ((size_t) numFrames * (size_t) channels);
        const auto got = (int) std::max<sf_count_t> (0, sf_readf_float (handle->file, interleaved.data(), numFrames));

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* dest = out.getWritePointer (ch);
            for (int i = 0; i < got; ++i)
                dest[i] = interleaved[(size_t) (i * channels + ch)];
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
        // RF64 has 64-bit sizes, so a long render cannot outgrow it. The downgrade below has to be
        // requested before any audio is written.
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

    bool AudioFileWriter::write (const juce::AudioBuffer<float>& in, int numFrames)
    {
        interleaved.resize ((size_t) numFrames * (size_t) channels);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* src = in.getReadPointer (ch);
            for (int i = 0; i < numFrames; ++i)
                interleaved[(size_t) (i * channels + ch)] = src[i];
        }
        // Fewer frames written than asked for, as on a full disk, counts as failure.
        return sf_writef_float (handle->file, interleaved.data(), numFrames) == numFrames;
    }

    bool AudioFileWriter::close()
    {
        // The handle gives up the file before it is closed, so a second call returns false and the
        // destructor finds nothing to close.
        auto* file = std::exchange (handle->file, nullptr);
        return file != nullptr && sf_close (file) == 0;
    }

    ResampledInput::ResampledInput (AudioFileReader& r, double outputRate)
        : reader (r),
          ratio (r.getSampleRate() / outputRate),
          interpolators ((size_t) r.getNumChannels())
    {
        // Rounded down to whole output frames: 96001 frames at 96000 Hz, rendered at 48000 Hz,
        // have a ratio of 2 and give 48000.
        length = ratio == 1.0 ? reader.getLength() : (juce::int64) std::floor ((double) reader.getLength() / ratio);
    }

    void ResampledInput::fill (int needed)
    {
        // Grows only, and keeps the samples already queued.
        if (pending.getNumSamples() < needed)
            pending.setSize (reader.getNumChannels(), needed, true, true, false);

        while (pendingCount < needed)
        {
            // A view of the free part of the queue, so the reader writes straight behind what is
            // pending. A short read just takes another turn of the loop.
            juce::AudioBuffer<float> tail (pending.getArrayOfWritePointers(), pending.getNumChannels(), pendingCount,
                                           needed - pendingCount);
            const auto got = ended ? 0 : reader.read (tail, needed - pendingCount);

            if (got == 0)
            {
                // After the end, silence; a file that stops early gives no more.
                ended = true;
                pending.clear (pendingCount, needed - pendingCount);
                pendingCount = needed;
            }
            pendingCount += got;
        }
    }

    void ResampledInput::read (juce::AudioBuffer<float>& out, int numFrames)
    {
        const auto channels = reader.getNumChannels();

        // At equal rates each call uses up exactly what it queued, so nothing is carried over.
        if (ratio == 1.0)
        {
            fill (numFrames);
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, 0, pending, ch, 0, numFrames);
            pendingCount = 0;
            return;
        }

        // The interpolator needs a few input samples beyond the ones it steps over.
        const auto needed = (int) std::ceil (numFrames * ratio) + 8;
        // 512 frames at a ratio of 2 ask for 1024 + 8 = 1032 samples. Those left unused stay
        // queued, so the next call reads fewer from the file.
        fill (needed);

        // Each channel has its own interpolator, but all run with the same ratio and frame count,
        // so the last channel's count stands for all.
        int used = 0;
        for (int ch = 0; ch < channels; ++ch)
            used = interpolators[(size_t) ch].process (ratio, pending.getReadPointer (ch), out.getWritePointer (ch), numFrames);

        // What is left moves to the front for the next block.
        used = std::min (used, pendingCount);
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* data = pending.getWritePointer (ch);
            // The two ranges may overlap; a forward copy is right because the destination lies
            // before the source.
            std::copy (data + used, data + pendingCount, data);
        }
        pendingCount -= used;
    }
}
