#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include "effects/PairSteps.h"

using kelvara::hosted::Pair;

// The lane steps stand in for scalar forms in bit-exact stages: each lane must give the
// scalar result to the bit, signed zeros and not-a-number included.
namespace
{
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (a)) == 0; }

const double awkward[] = {
    0.0, -0.0, 1.0, -1.0, 0.25, -3.5, 1.57079633, 1.6, -1.6, 4.9e-324, -4.9e-324, 1e308,
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
};
}

TEST (PairSteps, EachLaneMatchesItsScalarForm)
{
    for (const double a : awkward)
        for (const double b : awkward)
        {
            const Pair x = Pair::of (a, b);
            const Pair swapped = Pair::of (b, a);

            const Pair m = kelvara::hosted::magnitude (x);
            EXPECT_TRUE (sameBits (m.left(), std::fabs (a)) && sameBits (m.right(), std::fabs (b))) << a << ", " << b;

            for (const double limit : { 1.0, 1.57079633, -0.0 })
            {
                const Pair t = kelvara::hosted::atMost (x, limit);
                EXPECT_TRUE (sameBits (t.left(), std::min (a, limit)) && sameBits (t.right(), std::min (b, limit)))
                    << a << ", " << b << " at most " << limit;
            }

            // The sign of `x` picks p or -p lane by lane.
            const Pair s = kelvara::hosted::signOf (x, swapped);
            EXPECT_TRUE (sameBits (s.left(), a > 0.0 ? b : -b) && sameBits (s.right(), b > 0.0 ? a : -a)) << a << ", " << b;
        }
}
