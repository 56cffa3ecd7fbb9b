#include "TempoMap.h"

#include <algorithm>
#include <vector>

namespace skld::render
{
    namespace
    {
        // From `time` on, until the next point, a tick lasts `secondsPerTick`; `seconds` is
        // the time of the point itself.
        struct TempoPoint
        {
            double time, seconds, secondsPerTick;
        };

        struct Change
        {
            double time;
            bool isTempo;
            double secondsPerQuarter;
        };
    }

    void convertTicksToSeconds (juce::MidiFile& file)
    {
        const auto timeFormat = (int) file.getTimeFormat();
        if (timeFormat == 0)
            return;

        std::vector<TempoPoint> points;
        if (timeFormat > 0)
        {
            // Tempo changes of all tracks, then time signatures, in the order the framework
            // gathers them; a stable sort keeps that order among equal times, so the last
            // tempo at one time is the one that holds, as there. Time signatures change no
            // tempo but split the sum where the framework splits it, so the rounding agrees.
            std::vector<Change> changes;
            for (int t = 0; t < file.getNumTracks(); ++t)
                for (const auto* e : *file.getTrack (t))
                    if (e->message.isTempoMetaEvent())
                        changes.push_back ({ e->message.getTimeStamp(), true, e->message.getTempoSecondsPerQuarterNote() });
            for (int t = 0; t < file.getNumTracks(); ++t)
                for (const auto* e : *file.getTrack (t))
                    if (e->message.isTimeSignatureMetaEvent())
                        changes.push_back ({ e->message.getTimeStamp(), false, 0.0 });
            std::stable_sort (changes.begin(), changes.end(), [] (const Change& a, const Change& b) { return a.time < b.time; });

            const auto tickLength = 1.0 / (timeFormat & 0x7fff);
            TempoPoint current { 0.0, 0.0, 0.5 * tickLength };
            points.push_back (current);
            for (size_t i = 0; i < changes.size();)
            {
                const auto time = changes[i].time;
                current.seconds += (time - current.time) * current.secondsPerTick;
                current.time = time;
                for (; i < changes.size() && changes[i].time == time; ++i)
                    if (changes[i].isTempo)
                        current.secondsPerTick = tickLength * changes[i].secondsPerQuarter;
                points.push_back (current);
            }
        }

        const auto toSeconds = [&] (double time) {
            if (timeFormat < 0)
                return time / (-(timeFormat >> 8) * (timeFormat & 0xff));
            // The last point before `time` (a change at `time` itself applies after it).
            auto next = std::lower_bound (points.begin() + 1, points.end(), time,
                                          [] (const TempoPoint& p, double t) { return p.time < t; });
            const auto& p = *(next - 1);
            return p.seconds + (time - p.time) * p.secondsPerTick;
        };

        for (int t = 0; t < file.getNumTracks(); ++t)
        {
            // The file owns its tracks and gives them out only as const; the framework's own
            // conversion changes them in place too.
            auto& track = const_cast<juce::MidiMessageSequence&> (*file.getTrack (t));
            for (auto* e : track)
                e->message.setTimeStamp (toSeconds (e->message.getTimeStamp()));
        }
    }
}
