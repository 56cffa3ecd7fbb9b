#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <memory>
#include <utility>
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
        // The file's reader, or null with `problem` set. Refused: anything but a regular
        // file, files libsndfile cannot decode (unknown or damaged headers, unsupported
        // encodings), more than two channels, sample rates outside 8000..384000 Hz, and
        // files whose first audio cannot be decoded.
        static std::unique_ptr<AudioFileReader> open (const juce::File& file, Problem& problem);
        ~AudioFileReader();

        int getNumChannels() const noexcept { return channels; }
        int getSampleRate() const noexcept { return rate; }

        // The frames the header gives, or -1 when it gives none (a FLAC file from a
        // streaming encoder, a cut Ogg file). Only for progress and messages: reading goes
        // on until the decoder ends, whatever the header says.
        juce::int64 getExpectedLength() const noexcept { return expected; }

        // False when the decoder ended before its first frame.
        bool hasAudio() const noexcept { return decoded > 0; }

        // A warning not yet shown: the file is shorter than its header says, or its audio
        // stopped early (a decoder error, a cut file); it says where. Empty once taken.
        juce::String takeWarning() { return std::exchange (warning, {}); }

        // Up to `numFrames` frames into `out` from channel 0 on, de-interleaved; the count
        // read, 0 at the end of the audio.
        int read (juce::AudioBuffer<float>& out, int numFrames);

    private:
        AudioFileReader() = default;
        int decode (float* interleavedOut, int numFrames);
        void noteEnd();

        struct Handle;
        std::unique_ptr<Handle> handle;
        juce::String name;
        int channels = 0, rate = 0;
        juce::int64 expected = -1, decoded = 0;
        bool lengthUnreadable = false, ended = false, warned = false;
        juce::String warning, stopReason;
        std::vector<float> interleaved, lookahead; // lookahead: the first frames, decoded at open
        size_t lookaheadUsed = 0;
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

        // Frames the input is expected to give at the output rate, or a negative number
        // when that is unknown; for progress only.
        double getExpectedLength() const noexcept { return expected; }

        // Fills `numFrames` frames; gives how many of them hold the input's audio (fewer
        // once it has ended).
        int read (juce::AudioBuffer<float>& out, int numFrames);

    private:
        void fill (int needed);

        AudioFileReader& reader;
        const double ratio; // input samples per output sample
        double expected = -1.0;
        bool ended = false;
        juce::int64 inputFrames = 0, produced = 0;
        juce::AudioBuffer<float> pending; // input read but not yet used
        int pendingCount = 0;
        std::vector<juce::LagrangeInterpolator> interpolators;
    };
}
