#include "effects/Registry.h"

// Placeholder until the six-type reverb lands in this file: registers nothing, so
// create ("AllpassReverb", ...) yields null and the spring stage runs without it.
namespace kelvara::hosted
{
void register_AllpassReverb() {}
}
