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

// A signed envelope whose first members, `prefix` and then `filler` as often as fits in
// 1 MiB and then `close`, come before the three that count.
std::string reply (const std::string& prefix, const std::function<void (std::string&)>& filler,
                   const std::string& close)
{
    const auto tail = close + signer().envelope (testing::payloadWith (testing::skelderProduct())).substring (1).toStdString();
    auto text = "{" + prefix;

    while (text.size() + tail.size() < replyBytes)
        filler (text);

    return text + tail;
}

// "abc":0, ... : eight bytes per key, every key different; all in the envelope itself,
// or in objects of as many keys as one may hold.
std::string manyKeys (bool inObjectsUnderTheCap)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int n = 0;

    return reply (inObjectsUnderTheCap ? "\"x\":[{\"-\":0" : "", [&] (std::string& text)
    {
        const int i = n++;

        if (inObjectsUnderTheCap && i % (kMaxJsonMembers - 1) == 0)
            text += "},{\"-\":0";

        text += inObjectsUnderTheCap ? ",\"" : "\"";
        text += alphabet[i % 62];
        text += alphabet[(i / 62) % 62];
        text += alphabet[(i / 3844) % 62];
        text += inObjectsUnderTheCap ? "\":0" : "\":0,";
    }, inObjectsUnderTheCap ? "}]," : "");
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

    return reply ("\"x\":[0", [&] (std::string& t) { t += "," + unit; }, "],");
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
    static const auto text = manyKeys (false);
    open (state, text, Refusal::notManifest);   // more members than an object may hold
}

void BM_OpenListOfManyKeysInObjectsUnderTheCap (benchmark::State& state)
{
    static const auto text = manyKeys (true);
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
