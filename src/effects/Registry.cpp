/*
 * Maps names to factories and builds effects whose seeds depend only on scope, path and name. The
 * first call to create or available runs the registration functions, which store their factories
 * under the lock. After that, create looks up a factory, derives the seed and constructs the
 * effect.
 */
#include "effects/Registry.h"

#include <map>
#include <mutex>

namespace kelvara::hosted
{

namespace
{
    std::map<std::string, detail::Factory>& registry()
    {
        static std::map<std::string, detail::Factory> all;
        return all;
    }

    std::mutex& registryLock()
    {
        static std::mutex lock;
        return lock;
    }

    void ensureRegistered()
    {
        static std::once_flag once;
        std::call_once (once, detail::registerAll);
    }

    constexpr std::uint64_t fnvOffsetBasis = 0xcbf29ce484222325ull;
    constexpr std::uint64_t fnvPrime = 0x100000001b3ull;

    std::uint64_t hashBytes (std::uint64_t h, std::string_view bytes)
    {
        // The cast keeps bytes above 127 from being sign-extended into the upper bits of the hash.
        for (const char c : bytes)
            h = (h ^ static_cast<unsigned char> (c)) * fnvPrime;
        return h;
    }
}

std::uint64_t seedFor (std::string_view name, const SeedKey& key)
{
    auto h = hashBytes (fnvOffsetBasis, key.scope);
    // The separator keeps scope "ab" with path "c" apart from scope "a" with path "bc". The
    // explicit length is needed because a plain "\0" literal would convert to an empty view.
    h = hashBytes (h, std::string_view ("\0", 1));
    h = hashBytes (h, key.path);
    h = hashBytes (h, std::string_view ("\0", 1));
    return hashBytes (h, name);
}

std::unique_ptr<Effect> create (const std::string& name, const SeedKey& key)
{
    // Must come before the lock is taken: registration locks the same non-recursive mutex.
    ensureRegistered();

    detail::Factory factory;
    {
        const std::lock_guard<std::mutex> guard (registryLock());
        const auto found = registry().find (name);
        if (found == registry().end())
            return nullptr;
        // Copied, so that it can be called after the guard is gone.
        factory = found->second;
    }

    // Run unlocked: a slow construction never blocks another lookup.
    return factory (seedFor (name, key));
}

std::vector<std::string> available()
{
    ensureRegistered();

    const std::lock_guard<std::mutex> guard (registryLock());
    std::vector<std::string> names;
    names.reserve (registry().size());
    for (const auto& entry : registry())
        names.push_back (entry.first);
    return names;
}

namespace detail
{
    bool registerEffect (const char* name, Factory factory)
    {
        const std::lock_guard<std::mutex> guard (registryLock());
        registry()[std::string (name)] = std::move (factory);
        return true;
    }

    void registerAll()
    {
        register_TapeFlutter();
        register_DensitySaturator();
        register_Drive();
        register_AllpassReverb();
    }
}

} // namespace kelvara::hosted
