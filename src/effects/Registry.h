#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "effects/Effect.h"

namespace kelvara::hosted
{

// Creates the named algorithm with the seed derived from the key and the name; null for
// a name that is not registered. Takes the registry's lock: construction time only.
std::unique_ptr<Effect> create (const std::string& name, const SeedKey& key);

// The registered names in ascending byte-wise order.
std::vector<std::string> available();

// 64-bit FNV-1a over scope, a zero byte, path, a zero byte and the name.
std::uint64_t seedFor (std::string_view name, const SeedKey& key);

// Each algorithm's source file defines its own registration function; the registry
// calls them once per process, in this order, before the first lookup.
void register_TapeFlutter();
void register_DensitySaturator();
void register_Drive();
void register_AllpassReverb();

namespace detail
{
    using Factory = std::function<std::unique_ptr<Effect> (std::uint64_t seed)>;

    // Stores the factory under the name, replacing any stored before. Always true.
    bool registerEffect (const char* name, Factory factory);

    void registerAll();
}

} // namespace kelvara::hosted
