#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

// Audio files of the offline host, through libsndfile: it checks the headers, knows how
// much audio a file really holds, and reads WAV, AIFF, FLAC, Ogg Vorbis and more. Input
// and output stream block by block.
namespace skld::render
{
    // What went wrong, in words for the user; empty when nothing did.
    using Problem = juce::String;

    class AudioFileReader
    {
    public:
        // The file's reader, or null with `problem` set. Refused: files libsndfile cannot
        // decode (unknown or damaged headers, unsupported encodings), more than two channels
        // and sample rates outside 8000..384000 Hz.
        static std::unique_ptr<AudioFileReader> open (const juce::File& file, Problem& problem);
        ~AudioFileReader();

        int getNumChannels() const noexcept { return channels; }
        int getSampleRate() const noexcept { return rate; }
        juce::int64 getLength() const noexcept { return frames; } // what the file holds

        // Set when the header claims more audio than the file holds: the file is read up
        // to its end.
        juce::String warning;

        // Up to `numFrames` frames into `out` from channel 0 on, de-interleaved; the count
        // read, 0 at the end of the audio.
        int read (juce::AudioBuffer<float>& out, int numFrames);

    private:
        AudioFileReader() = default;
        struct Handle;
        std::unique_ptr<Handle> handle;
        int channels = 0, rate = 0;
        juce::int64 frames = 0;
        std::vector<float> interleaved;
    };

    // A 24-bit WAV file, written block by block; one larger than a WAV file can hold
    // becomes RF64.
    class AudioFileWriter
    {
    public:
        static std::unique_ptr<AudioFileWriter> create (const juce::File& file, int sampleRate, int channels,
                                                        Problem& problem);
        ~AudioFileWriter();

        bool write (const juce::AudioBuffer<float>& in, int numFrames);

        // Finishes the header; false when the file could not be completed.
        bool close();

    private:
        AudioFileWriter() = default;
        struct Handle;
        std::unique_ptr<Handle> handle;
        int channels = 0;
        std::vector<float> interleaved;
    };

    // The input at the render's sample rate, block after block: the file's audio,
    // resampled when the rates differ, then silence.
    class ResampledInput
    {
    public:
        ResampledInput (AudioFileReader& reader, double outputRate);

        // Frames the input gives at the output rate.
        juce::int64 getLength() const noexcept { return length; }

        void read (juce::AudioBuffer<float>& out, int numFrames);

    private:
        void fill (int needed);

        AudioFileReader& reader;
        const double ratio; // input samples per output sample
        juce::int64 length = 0;
        bool ended = false;
        juce::AudioBuffer<float> pending; // input read but not yet used
        int pendingCount = 0;
        std::vector<juce::LagrangeInterpolator> interpolators;
    };
}
