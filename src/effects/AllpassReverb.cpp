/*
 * Connects the reverb core to the plugin host by declaring four parameters, passing audio blocks
 * on and turning Type into a name. Both precisions run through the same core object, so they share
 * its delay lines and gates.
 */
#include "effects/AllpassReverb.h"

#include <cstring>
#include "effects/Hosted.h"

namespace kelvara::hosted
{

namespace fx_AllpassReverb
{
    namespace
    {
        const AlgorithmBase::Description table {
            AllpassReverb::registryKey, 4,
            { "Type", "Size", "Gating", "Dry/Wet" },
            { "", "", "", "" },
            { 0.0f, 0.5f, 0.0f, 0.5f }
        };
    }

    AllpassReverb::AllpassReverb (HostCallback) : AlgorithmBase (table) {}

    Parameters AllpassReverb::current() const noexcept
    {
        // The order must match the table's labels and defaults.
        return { parameters[0], parameters[1], parameters[2], parameters[3] };
    }

    void AllpassReverb::processFloat (float** inputs, float** outputs, int frames)
    {
        // Parameters are read once per call, and a new Size takes 26 calls to re-tune every line.
        reverb.process (current(), inputs, outputs, frames, ditherStateL, ditherStateR);
    }

    void AllpassReverb::processDouble (double** inputs, double** outputs, int frames)
    {
        reverb.process (current(), inputs, outputs, frames, ditherStateL, ditherStateR);
    }

    void AllpassReverb::writeParamDisplay (int index, char* text)
    {
        if (index != 0)
        {
            AlgorithmBase::writeParamDisplay (index, text);
            return;
        }

        // A Type outside every network shows nothing.
        if (const char* name = networkName (networkFor (parameters[0])))
        {
            // Writes nine bytes, enough for the longest name, seven letters. Type 0.5 scales to
            // 2.9995, so network 2, Tiled.
            std::strncpy (text, name, 8);
            text[8] = 0;
        }
    }

    std::unique_ptr<AllpassReverb> makeInstance (HostCallback callback)
    {
        return std::make_unique<AllpassReverb> (callback);
    }
}

void register_AllpassReverb()
{
    registerHosted<fx_AllpassReverb::AllpassReverb>();
}

} // namespace kelvara::hosted
