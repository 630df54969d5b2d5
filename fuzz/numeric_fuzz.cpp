// Any answer-sized text through numeric value and nearest integer, each
// against a plain reading of its rules: numeric value is a finite number or
// error 6; nearest integer is -32768..32767 with halves away from zero, or
// error 6.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "runtime/answer.h"
#include "runtime/error.h"

using namespace korvane;

namespace {

// The text without the blanks that numeric value skips wherever they stand.
std::string without_blanks(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != 32 && c != 9 && c != 10) out += c;
    return out;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int digit_in_base(char c, int base) {
    int v = 99;
    if (is_digit(c)) v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

// The number the text begins with; nothing for error 6.
std::optional<double> reference_value(std::string_view text) {
    const std::string s = without_blanks(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';

    double value = 0;
    if (i < s.size() && s[i] == '&') {
        ++i;
        int base = 8;
        if (i < s.size() && (s[i] == 'H' || s[i] == 'h')) {
            base = 16;
            ++i;
        } else if (i < s.size() && (s[i] == 'O' || s[i] == 'o')) {
            ++i;
        }
        long n = 0;
        for (; i < s.size() && digit_in_base(s[i], base) >= 0; ++i) {
            n = n * base + digit_in_base(s[i], base);
            if (n > 65535) return std::nullopt;
        }
        value = static_cast<double>(n >= 32768 ? n - 65536 : n);
    } else {
        // Mantissa digits (one point at most), then an exponent.
        std::string digits;
        long after_point = 0;
        bool point = false;
        for (; i < s.size() && (is_digit(s[i]) || (s[i] == '.' && !point)); ++i) {
            if (s[i] == '.') {
                point = true;
                continue;
            }
            digits += s[i];
            if (point) ++after_point;
        }
        long exponent = 0;
        if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
            ++i;
            bool exp_negative = false;
            if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
            for (; i < s.size() && is_digit(s[i]); ++i)
                if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
            if (exp_negative) exponent = -exponent;
        }
        const std::size_t first_significant = digits.find_first_not_of('0');
        if (first_significant == std::string::npos) return negative ? -0.0 : 0.0;
        // The number is digits x 10^decimal_exponent; its own decimal
        // exponent is that of its first significant digit.
        const long decimal_exponent = exponent - after_point;
        const long magnitude =
            decimal_exponent + static_cast<long>(digits.size() - first_significant) - 1;
        if (magnitude > 38) return std::nullopt;
        if (magnitude < -55) return 0.0;
        const std::string written = digits + "e" + std::to_string(decimal_exponent);
        value = std::strtod(written.c_str(), nullptr);
    }
    return negative ? -value : value;
}

// Halves away from zero, by the fraction of the magnitude; nothing for
// error 6.
std::optional<int> reference_nearest(double x) {
    const double magnitude = std::fabs(x);
    if (magnitude < 0.5) return 0;
    const double whole = std::floor(magnitude);
    double rounded = magnitude - whole >= 0.5 ? whole + 1 : whole;
    if (x < 0) rounded = -rounded;
    if (rounded < -32768 || rounded > 32767) return std::nullopt;
    return static_cast<int>(rounded);
}

void check_nearest(double x, std::string_view source) {
    const std::optional<int> expected = reference_nearest(x);
    std::optional<int> actual;
    try {
        actual = nearest_integer(x);
    } catch (const Error& e) {
        if (e.number() != error::overflow)
            fuzz::fail("nearest integer raised an error other than 6",
                       "error " + std::to_string(e.number()) + " for " + std::string(source));
    }
    if (actual) fuzz::check(*actual >= -32768 && *actual <= 32767, "nearest integer out of range");
    if (expected != actual) {
        char x_text[64];
        std::snprintf(x_text, sizeof x_text, "%.17g", x);
        fuzz::fail("nearest integer differs",
                   std::string("x = ") + x_text + " from " + std::string(source) + "\nexpected " +
                       (expected ? std::to_string(*expected) : "error 6") + ", actual " +
                       (actual ? std::to_string(*actual) : "error 6"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Eight bytes make one double for nearest integer directly.
    if (size == 8) {
        double x;
        std::memcpy(&x, data, sizeof x);
        if (std::isfinite(x)) check_nearest(x, "raw bytes");
    }
    // Answers are at most 255 bytes.
    if (size > fuzz::line_limit) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::optional<double> expected = reference_value(text);
    std::optional<double> actual;
    try {
        actual = numeric_value(text);
    } catch (const Error& e) {
        if (e.number() != error::overflow)
            fuzz::fail("numeric value raised an error other than 6",
                       "error " + std::to_string(e.number()) + " for " + fuzz::codes(text));
    }
    if (actual) fuzz::check(std::isfinite(*actual), "numeric value is not finite");
    if (expected.has_value() != actual.has_value() || (actual && *actual != *expected)) {
        char e_text[64] = "error 6";
        char a_text[64] = "error 6";
        if (expected) std::snprintf(e_text, sizeof e_text, "%.17g", *expected);
        if (actual) std::snprintf(a_text, sizeof a_text, "%.17g", *actual);
        fuzz::fail("numeric value differs",
                   "text: " + fuzz::codes(text) + "\nexpected " + e_text + ", actual " + a_text);
    }
    if (actual) check_nearest(*actual, "numeric value of " + fuzz::codes(text));
    return 0;
}
