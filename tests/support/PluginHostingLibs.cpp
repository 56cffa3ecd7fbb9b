// The LV2 host libraries (lilv, serd, sord, sratom, zix) that the framework's LV2 hosting
// needs; they live only in the test executables, never in the plug-in binaries.
#include <juce_audio_processors/juce_audio_processors_lv2_libs.cpp>
