/*
 * Pins effect creation to exact values: the seed hashed from an effect's name and two further
 * fields, the random sequence a seed starts, and the names the registry accepts. An effect made by
 * create() must report the seed that seedFor gives for the same arguments, so a saved seed value
 * stands for one combination of fields. The registry is shared state, and the last test leaves its
 * own entries in it, so the test comparing the complete name list has to run before that one.
 */
#include <gtest/gtest.h>

#include <thread>
#include "effects/Random.h"
#include "effects/Registry.h"

using namespace kelvara::hosted;

namespace
{
// Kept in ascending order with AllpassReverb first: the listing test compares it as it stands and
// drops the first entry when the reverb is not registered.
const std::vector<std::string> allNames { "AllpassReverb", "DensitySaturator", "Drive", "TapeFlutter" };

bool reverbRegistered()
{
    return create ("AllpassReverb", { "Skelder", "spring" }) != nullptr;
}
}

TEST (EffectSeed, MatchesWorkedValuesAndKeepsFieldsApart)
{
    // The same seed is written in hexadecimal here and in decimal below.
    EXPECT_EQ (seedFor ("c", { "a", "b" }), 0x3fae46fc8499a3afull);
    EXPECT_EQ (seedFor ("c", { "a", "b" }), 4588683120707478447ull);
    EXPECT_EQ (seedFor ("", { "", "" }), 0x08328807b4eb6fedull);

    // The zero separators keep the fields apart.
    EXPECT_NE (seedFor ("c", { "ab", "" }), seedFor ("c", { "a", "b" }));
    // Read as scope, path, name, both sides spell "abc", so only the boundary between path and
    // name tells them apart.
    EXPECT_NE (seedFor ("bc", { "a", "" }), seedFor ("c", { "a", "b" }));
    EXPECT_NE (seedFor ("TapeFlutter", { "Skelder", "loop.wobble" }), seedFor ("TapeFlutter", { "Skelder", "loop.saturation" }));
    EXPECT_NE (seedFor ("TapeFlutter", { "Skelder", "x" }), seedFor ("Drive", { "Skelder", "x" }));

    // Bytes are hashed as unsigned values.
    EXPECT_NE (seedFor ("\xff", { "", "" }), seedFor ("\x7f", { "", "" }));

    const auto effect = create ("Drive", { "Skelder", "send.drive" });
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->seed(), seedFor ("Drive", { "Skelder", "send.drive" }));
}

TEST (EffectRandom, IsTheStandardMersenneTwister)
{
    detail::Random standard (5489);
    std::uint32_t first = standard.next();
    std::uint32_t second = standard.next();
    EXPECT_EQ (first, 3499211612u);
    // Tells the standard tempering mask 0xefc60000 from 0xefc40000.
    EXPECT_EQ (second, 581869302u);
    // Two values are already drawn and the loop draws 9997 more, so the next one is the 10000th,
    // the check value the C++ standard gives for mt19937.
    for (int i = 3; i < 10000; ++i)
        standard.next();
    EXPECT_EQ (standard.next(), 4123659995u);

    detail::Random zero (0);
    EXPECT_EQ (zero.next(), 2357136044u);

    // Equal seed halves fold to the generator seed 0; reseeding restarts the sequence.
    detail::Random folded (0x0000000100000001ull);
    EXPECT_EQ (folded.next(), 2357136044u);
    folded.reseed (5489);
    EXPECT_EQ (folded.next(), 3499211612u);
    // The upper half is 5489 and the lower 0, which fold to 5489. Keeping only the low 32 bits
    // would seed with 0 and give 2357136044 instead.
    folded.reseed (5489ull << 32);
    EXPECT_EQ (folded.next(), 3499211612u);
}

TEST (EffectRandom, ScopesSelectTheSourceAndNest)
{
    std::uint32_t fallbackFirst = 0, fallbackSecond = 0, inner = 0, outerAfter = 0, afterAll = 0;
    // The first fallback value is only predictable if nothing has drawn from that source before,
    // hence a thread of its own.
    std::thread fresh ([&] {
        fallbackFirst = detail::rand();
        detail::Random outer (5489);
        {
            const detail::RandomScope outerScope (outer);
            outer.next(); // the first value of 5489 is taken here
            {
                detail::Random nested (0);
                // Declared after its generator, so it is destroyed first and never outlives the
                // source it selects.
                const detail::RandomScope nestedScope (nested);
                inner = detail::rand();
            }
            // Expects the second value of 5489, because the direct draw above advanced the same
            // generator. A scope holding its own copy would still return the first, 3499211612.
            outerAfter = detail::rand();
        }
        fallbackSecond = detail::rand();
        afterAll = fallbackSecond;
    });
    // The results are plain variables written by the thread, so they may be read only after the
    // join.
    fresh.join();

    EXPECT_EQ (fallbackFirst, 2357136044u); // the fallback source, seeded with 0
    EXPECT_EQ (inner, 2357136044u);
    EXPECT_EQ (outerAfter, 581869302u);     // the enclosing scope is current again
    detail::Random reference (0);
    reference.next();
    EXPECT_EQ (afterAll, reference.next()); // and the fallback continues its own sequence
}

TEST (EffectRegistry, CreatesKnownNamesOnly)
{
    for (const auto& name : allNames)
    {
        if (name == "AllpassReverb" && ! reverbRegistered())
            continue; // joins once the reverb is in the build

        const auto effect = create (name, { "Skelder", "test" });
        ASSERT_NE (effect, nullptr) << name;
        EXPECT_STREQ (effect->name(), name.c_str());
    }

    for (const char* unknown : { "", "drive", "DRIVE", "Drive ", "tapeflutter", "Reverb" })
        EXPECT_EQ (create (unknown, { "Skelder", "test" }), nullptr) << unknown;
    // The explicit length keeps the null as a sixth character; a lookup that compared C strings
    // would stop before it and find Drive.
    EXPECT_EQ (create (std::string ("Drive\0", 6), { "Skelder", "test" }), nullptr);
}

TEST (EffectRegistry, ListsNamesInAscendingOrder)
{
    auto expected = allNames;
    if (! reverbRegistered())
        expected.erase (expected.begin());
    EXPECT_EQ (available(), expected);
}

TEST (EffectRegistry, RegisteringAgainReplacesTheFactory)
{
    // Its name differs from the key it is registered under, so reading "Marker" back proves which
    // factory ran.
    struct Marker final : Effect
    {
        const char* name() const override { return "Marker"; }
        std::uint64_t seed() const override { return 7; }
        void setSampleRate (double) override {}
        int numParameters() const override { return 0; }
        void setParameter (int, float) override {}
        float getParameter (int) override { return 0; }
        std::string parameterName (int) override { return {}; }
        std::string parameterDisplay (int) override { return {}; }
        void process (float**, float**, int) override {}
        void process (double**, double**, int) override {}
        void reset() override {}
    };

    available(); // registration first, so it cannot overwrite the test's entries
    EXPECT_TRUE (detail::registerEffect ("TestOnlyMarker", [] (std::uint64_t) { return std::unique_ptr<Effect> (); }));
    // The name is registered, but its factory returns null and create passes that on. This also
    // makes the replacement below visible, as only the second factory yields an object.
    EXPECT_EQ (create ("TestOnlyMarker", {}), nullptr);
    EXPECT_TRUE (detail::registerEffect ("TestOnlyMarker", [] (std::uint64_t) -> std::unique_ptr<Effect> { return std::make_unique<Marker>(); }));
    const auto marker = create ("TestOnlyMarker", {});
    ASSERT_NE (marker, nullptr);
    EXPECT_STREQ (marker->name(), "Marker");

    // A throwing factory leaves the registry usable.
    detail::registerEffect ("TestOnlyThrows", [] (std::uint64_t) -> std::unique_ptr<Effect> { throw std::runtime_error ("no"); });
    // The factory's exception has to reach the caller, not turn into the null that an unknown name
    // gives.
    EXPECT_THROW (create ("TestOnlyThrows", {}), std::runtime_error);
    EXPECT_NE (create ("Drive", {}), nullptr);
}
