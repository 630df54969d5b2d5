// Numeric value and nearest integer: the conversions the main menu applies
// to an answer.
//
// Numeric value reads the number that a text begins with. Blanks (32, tab,
// line feed) are skipped anywhere, also between digits. The decimal
// exponent is that of the number in scientific form, d.ddd times ten to
// it, once the written exponent and the place of the point are both
// allowed for: above 38 it is error 6, below -55 the number is 0.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "runtime/answer.h"
#include "runtime/error.h"

namespace korvane {

namespace {

constexpr long max_decimal_exponent = 38;
constexpr long min_decimal_exponent = -55;
constexpr long exponent_cap = 1'000'000;  // far beyond both limits; keeps the sum in range

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // The next character that is not a blank, or -1 at the end.
    int peek() {
        while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
        return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
    }
    void next() { ++pos_; }
    bool take(char a, char b) {
        const int c = peek();
        if (c != a && c != b) return false;
        next();
        return true;
    }

private:
    static bool is_blank(char c) { return c == 32 || c == 9 || c == 10; }

    std::string_view text_;
    std::size_t pos_ = 0;
};

int digit_value(int c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < base ? value : -1;
}

// &H hexadecimal, &O or & octal, as a 16-bit two's-complement value.
double based_value(Reader& in) {
    const int base = in.take('H', 'h') ? 16 : (in.take('O', 'o'), 8);
    std::uint32_t value = 0;
    for (int d; (d = digit_value(in.peek(), base)) >= 0; in.next()) {
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
        if (value > 0xFFFF) throw Error(error::overflow);
    }
    return value >= 0x8000 ? static_cast<double>(value) - 65536.0 : static_cast<double>(value);
}

double decimal_value(Reader& in) {
    std::string digits;  // significant digits, leading zeros dropped
    long after_point = 0;
    bool point = false;
    for (;;) {
        const int c = in.peek();
        if (c >= '0' && c <= '9') {
            if (!digits.empty() || c != '0') digits.push_back(static_cast<char>(c));
            if (point) ++after_point;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        in.next();
    }
    long exponent = 0;
    if (in.take('E', 'e') || in.take('D', 'd')) {
        bool negative = false;
        if (in.take('-', '-')) {
            negative = true;
        } else {
            in.take('+', '+');
        }
        for (int c; (c = in.peek()) >= '0' && c <= '9'; in.next())
            exponent = std::min(exponent * 10 + (c - '0'), exponent_cap);
        if (negative) exponent = -exponent;
    }
    // The marks %, # and ! may follow; nothing after the number matters.

    if (digits.empty()) return 0.0;
    const long decimal_exponent = exponent - after_point;
    const long scientific_exponent = decimal_exponent + static_cast<long>(digits.size()) - 1;
    if (scientific_exponent > max_decimal_exponent) throw Error(error::overflow);
    if (scientific_exponent < min_decimal_exponent) return 0.0;

    digits += 'e';
    digits += std::to_string(decimal_exponent);
    double value = 0.0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

}  // namespace

double numeric_value(std::string_view text) {
    Reader in(text);
    bool negative = false;
    if (in.take('-', '-')) {
        negative = true;
    } else {
        in.take('+', '+');
    }
    const double value = in.take('&', '&') ? based_value(in) : decimal_value(in);
    return negative && value != 0.0 ? -value : value;
}

int nearest_integer(double x) {
    if (std::fabs(x) < 0.5) return 0;
    const double r = std::round(x);  // halves away from zero
    if (!(r >= -32768.0 && r <= 32767.0)) throw Error(error::overflow);
    return static_cast<int>(r);
}

}  // namespace korvane
