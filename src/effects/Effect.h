#pragma once

// Placeholder for the hosted-effects interface and registry until the effects branch lands;
// that branch's version replaces this file.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::hosted
{
    class Effect
    {
    public:
        virtual ~Effect() = default;
        virtual const char* name() const = 0;
        virtual std::uint64_t seed() const = 0;
        virtual void setSampleRate (double rate) = 0;
        virtual int numParameters() const = 0;
        virtual void setParameter (int index, float value) = 0;
        virtual float getParameter (int index) = 0;
        virtual std::string parameterName (int index) = 0;
        virtual std::string parameterDisplay (int index) = 0;
        virtual void process (float** inputs, float** outputs, int frames) = 0;
        virtual void process (double** inputs, double** outputs, int frames) = 0;
        virtual void reset() = 0;
    };

    struct SeedKey
    {
        std::string scope;
        std::string path;
    };

    using Factory = std::function<std::unique_ptr<Effect> (std::uint64_t)>;

    namespace detail
    {
        inline std::map<std::string, Factory>& placeholderRegistry()
        {
            static std::map<std::string, Factory> all;
            return all;
        }

        inline std::mutex& placeholderLock()
        {
            static std::mutex lock;
            return lock;
        }

        inline bool registerEffect (const char* name, Factory f)
        {
            std::lock_guard<std::mutex> guard (placeholderLock());
            placeholderRegistry()[name] = std::move (f);
            return true;
        }
    }

    inline std::uint64_t seedFor (std::string_view name, const SeedKey& key)
    {
        std::uint64_t h = 14695981039346656037ull;
        const auto mix = [&h] (std::string_view bytes, bool separator) {
            for (auto c : bytes)
                h = (h ^ (unsigned char) c) * 1099511628211ull;
            if (separator)
                h = (h ^ 0u) * 1099511628211ull;
        };
        mix (key.scope, true);
        mix (key.path, true);
        mix (name, false);
        return h;
    }

    namespace detail
    {
        inline void registerAll() {}
    }

    inline std::vector<std::string> available()
    {
        std::vector<std::string> names;
        std::lock_guard<std::mutex> guard (detail::placeholderLock());
        for (auto& entry : detail::placeholderRegistry())
            names.push_back (entry.first);
        return names;
    }

    inline std::unique_ptr<Effect> create (const std::string& name, const SeedKey& key)
    {
        Factory f;
        {
            std::lock_guard<std::mutex> guard (detail::placeholderLock());
            auto found = detail::placeholderRegistry().find (name);
            if (found == detail::placeholderRegistry().end())
                return nullptr;
            f = found->second;
        }
        return f (seedFor (name, key));
    }
}
