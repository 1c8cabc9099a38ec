// The bits of a float or a double, for comparing results bit for bit: NaNs with their payloads,
// and zeros with their signs.
#pragma once

#include <bit>
#include <cstdint>

namespace support {

inline uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}
inline uint64_t bits(double d) {
    return std::bit_cast<uint64_t>(d);
}

}  // namespace support
