// Numbers as a user writes them, in one grammar for every option, setting, script and place:
// a whole number is decimal digits alone ("25", "007"); a decimal number is digits with at most
// one point, a digit on each side of it ("12", "0.5", "45.25"). No sign, no spaces, no exponent,
// no "0x", no "inf" or "nan": "1e-320" or "0x10" is a typing slip, and what a C library would
// make of it (a speed that rounds to nothing, sixteen) is not what the user meant.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace host {

// The longest run anyone can name: a million seconds (11 days 13:46:40). Every time a user gives
// is bounded by it before it becomes machine time, where a second is 10^12 units and 10^7 s
// would pass what 64 bits hold.
inline constexpr double kMaxRunSeconds = 1'000'000;
// The frames in that time at the VGA's 70.086 a second, rounded up: the largest frame number a
// place, a key script or a limit may name.
inline constexpr uint64_t kMaxRunFrame = 70'100'000;

// A whole decimal number that fits 64 bits.
inline bool ParseUnsigned(std::string_view text, uint64_t& value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    value = v;
    return true;
}

// A decimal number: "12", "0.5"; not ".5", "5.", "1e3", "+1" or "0x10".
inline bool ParseDecimal(std::string_view text, double& value) {
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
    for (const std::string_view digits : {whole, fraction}) {
        if (digits.empty()) return false;
        for (const char c : digits) {
            if (c < '0' || c > '9') return false;
        }
    }
    // Only digits and a point are left, which strtod reads as written in the C locale these
    // programs keep; a thousand digits are infinite there.
    const double v = std::strtod(std::string(text).c_str(), nullptr);
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

}  // namespace host
