#pragma once

#include <algorithm>
#include <cmath>
#include <vector>
#include "engine/SirenEngine.h"

// Drives a SirenEngine the way the processor does: host blocks of a chosen size, one settings
// record per block, note events at absolute sample positions turned into block offsets.
namespace rig
{
    using Channels = std::vector<std::vector<float>>;

    struct Event
    {
        long at;
        int type;
        int note = 60;
        int velocity = 100;
    };

    inline Event on (long at, int note, int velocity = 100) { return { at, SirenNote::noteOn, note, velocity }; }
    inline Event off (long at, int note) { return { at, SirenNote::noteOff, note, 100 }; }
    inline Event allOff (long at) { return { at, SirenNote::allOff, 0, 100 }; }

    inline double noteHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

    // Settings with a steady pitch (no sweep), so the siren's frequency is its top pitch.
    inline SirenSettings steady()
    {
        SirenSettings s;
        s.sweepSt = 0.0f;
        return s;
    }

    struct Rig
    {
        explicit Rig (double sampleRate = 48000.0, int maxBlock = 512, int channels = 2)
            : rate (sampleRate), chans (channels)
        {
            engine.prepare (sampleRate, maxBlock, channels);
        }

        // Renders the given input in place, in host blocks of `block` samples.
        void render (Channels& io, int block, const std::vector<Event>& events = {})
        {
            const long length = io.empty() ? 0 : (long) io[0].size();
            std::vector<float*> pointers;
            for (auto& ch : io)
                pointers.push_back (ch.data());

            for (long start = 0; start < length; start += block)
            {
                const int n = (int) std::min<long> (block, length - start);
                notes.clear();
                for (const auto& e : events)
                    if (e.at >= position + start && e.at < position + start + n)
                        notes.push_back ({ (int) (e.at - position - start), e.type, e.note, e.velocity });

                std::vector<float*> at;
                for (auto* p : pointers)
                    at.push_back (p + start);
                juce::AudioBuffer<float> buffer (at.data(), (int) at.size(), n);
                engine.process (buffer, settings, notes.data(), (int) notes.size());
            }
            position += length;
        }

        Channels silence (long length, int block = 512, const std::vector<Event>& events = {}, int numChannels = 0)
        {
            Channels io ((size_t) (numChannels > 0 ? numChannels : chans), std::vector<float> ((size_t) length, 0.0f));
            render (io, block, events);
            return io;
        }

        // Seconds to samples at the rig's rate.
        long samples (double seconds) const { return (long) std::lround (seconds * rate); }

        SirenEngine engine;
        SirenSettings settings = steady();
        double rate;
        int chans;
        long position = 0;
        std::vector<SirenNote> notes;
    };

    inline Channels noise (int numChannels, long length, float amplitude, unsigned seed = 1)
    {
        Channels io ((size_t) numChannels, std::vector<float> ((size_t) length));
        unsigned state = seed;
        for (auto& ch : io)
            for (auto& x : ch)
            {
                state = state * 1664525u + 1013904223u;
                x = amplitude * ((float) (state >> 8) / 8388608.0f - 1.0f);
            }
        return io;
    }
}
