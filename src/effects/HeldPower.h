#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kelvara::hosted
{

// A parameter raised to a fixed power, as a block constant: std::pow runs again only when
// the parameter's bits differ from the last block's, so the value is the one std::pow gives
// for exactly this parameter (a NaN or -0 is a value of its own).
class HeldPower
{
public:
    explicit HeldPower (double exponentToUse) noexcept : exponent (exponentToUse) {}

    double of (float parameter) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &parameter, sizeof bits);
        if (! known || bits != heldBits)
        {
            value = std::pow (static_cast<double> (parameter), exponent);
            heldBits = bits;
            known = true;
        }
        return value;
    }

private:
    double exponent;
    double value = 0.0;
    std::uint32_t heldBits = 0;
    bool known = false;
};

} // namespace kelvara::hosted
