// Time to open a 1 MiB update list reply, the most the checker reads, built to be slow:
// 131k distinct three-letter keys in the unsigned envelope (or in objects just under the
// cap), or brackets nested as deep as is allowed all the way through. Each should take milliseconds, not seconds.

#include "../tests/update/TestSigning.h"

#include "update/UpdateList.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace
{
using namespace kelvara::update;

constexpr size_t replyBytes = 1048576;

const testing::TestSigner& signer()
{
    static const testing::TestSigner s;
    return s;
}

// One ignored value holding objects and arrays nested as deep as is allowed (the last
// one empty), again and again.
std::string deepNesting()
{
    std::string unit;

    for (int depth = 0; depth < kMaxJsonDepth - 2; ++depth)
        unit += depth % 2 == 0 ? "{\"a\":" : "[";

    for (int depth = kMaxJsonDepth - 2; --depth >= 0;)
        unit += depth % 2 == 0 ? "}" : "]";

    return testing::paddedEnvelope (signer(), replyBytes, "\"x\":[0", [&] (std::string& t) { t += "," + unit; }, "],");
}

void open (benchmark::State& state, const std::string& text, Refusal expected)
{
    for (auto _ : state)
    {
        const auto opened = openManifest (text.data(), text.size(), signer().publicKey, false);

        if (opened.refusal != expected)
        {
            state.SkipWithError (opened.why.toRawUTF8());
            break;
        }
    }

    state.counters["bytes"] = (double) text.size();
}

void BM_OpenListOfManyKeys (benchmark::State& state)
{
    static const auto text = testing::envelopeOfManyKeys (signer(), replyBytes, false);
    open (state, text, Refusal::notManifest);   // more members than an object may hold
}

void BM_OpenListOfManyKeysInObjectsUnderTheCap (benchmark::State& state)
{
    static const auto text = testing::envelopeOfManyKeys (signer(), replyBytes, true);
    open (state, text, Refusal::none);
}

void BM_OpenListNestedAsDeepAsAllowed (benchmark::State& state)
{
    static const auto text = deepNesting();
    open (state, text, Refusal::none);
}
}

BENCHMARK (BM_OpenListOfManyKeys)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OpenListOfManyKeysInObjectsUnderTheCap)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OpenListNestedAsDeepAsAllowed)->Unit (benchmark::kMillisecond);
