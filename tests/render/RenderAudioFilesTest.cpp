#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "RenderTool.h"

// The offline host's audio files: damaged WAV files built here a few bytes at a time, the
// formats beyond WAV, and the command-line values that used to be misread.

namespace
{
    using skld::test::render;
    using Bytes = std::vector<std::uint8_t>;

    void put16 (Bytes& b, std::uint32_t v) { b.insert (b.end(), { (std::uint8_t) v, (std::uint8_t) (v >> 8) }); }
    void put32 (Bytes& b, std::uint32_t v)
    {
        put16 (b, v & 0xffff);
        put16 (b, v >> 16);
    }

    struct Header
    {
        std::uint16_t tag = 1, channels = 1;
        std::uint32_t rate = 48000, byteRate = 96000;
        std::uint16_t blockAlign = 2, bits = 16;
    };

    // A canonical 44-byte header and `data` as the data chunk, which claims `claimed` bytes.
    Bytes wav (const Header& h, const Bytes& data, std::uint32_t claimed)
    {
        Bytes b { 'R', 'I', 'F', 'F' };
        put32 (b, 36 + (std::uint32_t) data.size());
        b.insert (b.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
        put32 (b, 16);
        put16 (b, h.tag);
        put16 (b, h.channels);
        put32 (b, h.rate);
        put32 (b, h.byteRate);
        put16 (b, h.blockAlign);
        put16 (b, h.bits);
        b.insert (b.end(), { 'd', 'a', 't', 'a' });
        put32 (b, claimed);
        b.insert (b.end(), data.begin(), data.end());
        return b;
    }

    Bytes wav (const Header& h, const Bytes& data) { return wav (h, data, (std::uint32_t) data.size()); }

    // `frames` samples of a sine at 0.5, as little-endian PCM of `bytes` bytes a sample
    // (8-bit is unsigned), and the values a reader must get back from them.
    Bytes pcm (int bytes, int frames, std::vector<float>& expected)
    {
        Bytes b;
        const auto full = bytes == 1 ? 128.0 : std::pow (2.0, 8 * bytes - 1);
        for (int i = 0; i < frames; ++i)
        {
            auto v = (std::int64_t) std::lround (0.5 * std::sin (0.05 * i) * full);
            expected.push_back ((float) ((double) v / full));
            if (bytes == 1)
                v += 128;
            for (int k = 0; k < bytes; ++k)
                b.push_back ((std::uint8_t) ((std::uint64_t) v >> (8 * k)));
        }
        return b;
    }

    std::vector<float> readAll (const juce::File& f, SF_INFO& info)
    {
        info = {};
        auto* file = sf_open (f.getFullPathName().toRawUTF8(), SFM_READ, &info);
        if (file == nullptr)
            return {};
        std::vector<float> samples ((size_t) (info.frames * info.channels));
        sf_readf_float (file, samples.data(), info.frames);
        sf_close (file);
        return samples;
    }

    struct RenderAudioFiles : skld::test::RenderFolder
    {
        void write (const char* name, const Bytes& bytes)
        {
            ASSERT_TRUE (dir.getChildFile (name).replaceWithData (bytes.data(), bytes.size()));
        }

        // Renders with MIX 0 and no FIRE, so the output is the input.
        skld::test::RenderResult renderQuietly (const char* input)
        {
            return render ({ path (input), "-o", path ("out.wav"), "--set", "mix=0" });
        }
    };
}

// Each damaged file: one message and a non-zero exit, or its real audio with a warning.
TEST_F (RenderAudioFiles, DamagedWavFilesAreRefusedOrRenderedFromWhatTheyHold)
{
    std::vector<float> ignored;
    const auto tone = pcm (2, 100, ignored); // 200 bytes, 100 mono frames

    Header mono;
    Header stereo { 1, 2, 48000, 192000, 4, 16 };
    Header hundredBits { 1, 1, 1, 0x20000002, 2, 100 };
    Header floatTag { 3, 1, 48000, 96000, 2, 16 };
    Header unknownTag { 0x1234, 1, 48000, 96000, 2, 16 };
    Header manyChannels { 1, 65535, 48000, 96000, 2, 16 };
    Header threeChannels { 1, 3, 48000, 288000, 6, 16 };
    Header rateOne { 1, 1, 1, 2, 2, 16 };

    auto cutInFmt = wav (mono, tone);
    cutInFmt.resize (30);
    auto cutInData = wav (mono, tone);
    cutInData.resize (44 + 120);

    struct Row
    {
        const char* name;
        Bytes bytes;
        bool rendered;        // exit 0 with the file's real audio
        const char* says;     // in the one line of output (the warning, or the error)
        juce::int64 frames;   // frames written when rendered
    };
    const Row rows[] = {
        // The header that used to spin forever: refused at once.
        { "hundred-bits", wav (hundredBits, {}, 0xffffffff), false, "header is damaged", 0 },
        { "float-tag-16-bit", wav (floatTag, tone), false, "header is damaged", 0 },
        { "unknown-format-tag", wav (unknownTag, tone), false, "header is damaged", 0 },
        { "cut-in-fmt", cutInFmt, false, "header is damaged", 0 },
        { "65535-channels", wav (manyChannels, tone), false, "channels", 0 },
        { "three-channels", wav (threeChannels, Bytes (600, 0)), false, "has 3 channels", 0 },
        { "rate-1-hz", wav (rateOne, tone), false, "sample rate of 1 Hz", 0 },
        { "no-audio", wav (mono, {}), false, "holds no audio", 0 },
        // Claims more than it holds: rendered up to the end of the file, with a warning.
        { "data-beyond-file", wav (mono, tone, 100000), true, "shorter than its header says", 100 },
        { "truncated-in-data", cutInData, true, "shorter than its header says", 60 },
        { "claims-gigabytes", wav (stereo, Bytes (400, 0), 0xfffffff0), true, "shorter than its header says", 100 },
        // Odd-length data: its whole frames, no warning.
        { "odd-data-length", wav (stereo, Bytes (201, 0)), true, "", 50 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto name = juce::String (row.name) + ".wav";
        write (name.toRawUTF8(), row.bytes);
        dir.getChildFile ("out.wav").deleteFile();

        const auto r = renderQuietly (name.toRawUTF8());
        const auto lines = juce::StringArray::fromLines (r.output.trimEnd());
        if (juce::String (row.says).isEmpty())
            EXPECT_TRUE (r.output.isEmpty()) << r.output;
        else
        {
            EXPECT_EQ (lines.size(), 1) << r.output;
            EXPECT_TRUE (r.output.startsWith ("skelder-render: ")) << r.output;
            EXPECT_TRUE (r.output.contains (row.says)) << r.output;
        }
        EXPECT_FALSE (r.output.contains ("4294967295")) << r.output;

        if (row.rendered)
        {
            EXPECT_EQ (r.exitCode, 0) << r.output;
            SF_INFO info;
            readAll (dir.getChildFile ("out.wav"), info);
            EXPECT_EQ (info.frames, row.frames);
        }
        else
        {
            EXPECT_NE (r.exitCode, 0) << r.output;
            EXPECT_FALSE (dir.getChildFile ("out.wav").exists());
        }
        EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, ".*").size(), 0); // no temporary left
    }
}

// PCM whose bits do not fill its sample container (4, 7, 12, 20, 31 bits) is the
// container's samples: rendered as exactly those values.
TEST_F (RenderAudioFiles, PcmNarrowerThanItsContainerRendersItsSamples)
{
    for (const auto bits : { 4, 7, 12, 20, 31 })
    {
        SCOPED_TRACE (bits);
        const auto bytes = (bits + 7) / 8;
        std::vector<float> expected;
        const Header h { 1, 1, 48000, (std::uint32_t) (48000 * bytes), (std::uint16_t) bytes, (std::uint16_t) bits };
        write ("narrow.wav", wav (h, pcm (bytes, 480, expected)));

        const auto r = renderQuietly ("narrow.wav");
        ASSERT_EQ (r.exitCode, 0) << r.output;
        SF_INFO info;
        const auto out = readAll (dir.getChildFile ("out.wav"), info);
        ASSERT_EQ (out.size(), expected.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], expected[i], bytes == 1 ? 1.0e-6 : 2.0e-7 + 1.0 / (1 << 23)) << "sample " << i;
    }
}

// FLAC, Ogg Vorbis and AIFF input, written here with the same library.
TEST_F (RenderAudioFiles, ReadsFlacOggAndAiffInput)
{
    const std::pair<const char*, int> formats[] = {
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        { "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS },
        { "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 },
    };

    for (const auto& [name, format] : formats)
    {
        SCOPED_TRACE (name);
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = format;
        auto* file = sf_open (path (name).toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (file, nullptr) << sf_strerror (nullptr);
        std::vector<float> tone (2 * 22050);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.4f * (float) std::sin (0.02 * (double) (i / 2));
        sf_writef_float (file, tone.data(), 22050);
        sf_close (file);

        const auto r = renderQuietly (name);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        SF_INFO out;
        const auto audio = readAll (dir.getChildFile ("out.wav"), out);
        EXPECT_EQ (out.channels, 2);
        EXPECT_EQ (out.samplerate, 44100);
        EXPECT_EQ (out.frames, 22050);
        float peak = 0.0f;
        for (auto v : audio)
            peak = std::max (peak, std::abs (v));
        EXPECT_NEAR (peak, 0.4f, 0.02f);
    }
}

// Values that used to be misread: each gives one message, or renders what it says.
TEST_F (RenderAudioFiles, CommandLineValuesAreTakenAsTheySay)
{
    // A state the plug-in refuses (nested too deep for its reader) in the framework's
    // binary wrapping.
    juce::String nested ("<Skelder>");
    for (int i = 0; i < 5000; ++i)
        nested << "<a>";
    juce::MemoryOutputStream blob;
    blob.writeInt (0x21324356);
    blob.writeInt ((int) nested.getNumBytesAsUTF8() + 1);
    blob << nested;
    blob.writeByte (0);
    ASSERT_TRUE (dir.getChildFile ("deep.state").replaceWithData (blob.getData(), blob.getDataSize()));

    struct Row
    {
        juce::StringArray args;
        const char* says;
    };
    const auto out = path ("out.wav");
    const Row refused[] = {
        { { "-o", out, "--rate", "8000.5" }, "whole number of Hz" },
        { { "-o", out, "--seconds", "1e-6" }, "shorter than one sample" },
        { { "-o", out, "--state-in", path ("deep.state") }, "not a saved Skelder state" },
    };
    for (const auto& row : refused)
    {
        SCOPED_TRACE (row.args.joinIntoString (" "));
        const auto r = render (row.args);
        EXPECT_NE (r.exitCode, 0);
        EXPECT_EQ (juce::StringArray::fromLines (r.output.trimEnd()).size(), 1) << r.output;
        EXPECT_TRUE (r.output.contains (row.says)) << r.output;
        EXPECT_FALSE (dir.getChildFile ("out.wav").exists());
    }

    // FIRE held to a time far beyond the end holds it to the end.
    std::vector<float> ignored;
    write ("in.wav", wav ({}, pcm (2, 24000, ignored)));
    auto r = render ({ path ("in.wav"), "-o", path ("quiet.wav"), "--set", "mix=1" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    r = render ({ path ("in.wav"), "-o", path ("fired.wav"), "--set", "mix=1", "--fire", "0:1e308" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    SF_INFO a, b;
    const auto quiet = readAll (dir.getChildFile ("quiet.wav"), a);
    const auto fired = readAll (dir.getChildFile ("fired.wav"), b);
    ASSERT_EQ (quiet.size(), fired.size());
    double difference = 0.0;
    for (size_t i = quiet.size() / 2; i < quiet.size(); ++i)
        difference = std::max (difference, (double) std::abs (quiet[i] - fired[i]));
    EXPECT_GT (difference, 0.05); // the siren still sounds in the second half
}
