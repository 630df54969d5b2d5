#include "convert/document/code_pages.h"

#include <iconv.h>

#include <algorithm>
#include <cstdint>

#include "platform/cp437.h"

namespace korvane {

namespace {

constexpr std::array<int, 15> code_pages = {437, 737, 775, 850, 852, 855, 857, 858,
                                            860, 861, 862, 863, 865, 866, 869};

constexpr char32_t replacement_character = 0xFFFD;

// One UTF-8 character of 1 to 4 bytes, as a code; nothing if `bytes` is not one.
std::optional<char32_t> decode_one(const unsigned char* bytes, std::size_t size) {
    if (size == 1 && bytes[0] < 128) return bytes[0];
    const std::size_t length = bytes[0] >= 0xF0 ? 4 : bytes[0] >= 0xE0 ? 3 : 2;
    if (size != length || bytes[0] < 0xC2) return std::nullopt;
    char32_t code = bytes[0] & (0x7F >> length);
    for (std::size_t i = 1; i < size; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (bytes[i] & 0x3F);
    }
    return code;
}

bool is_control(char32_t c) {
    return c < 32 || (c >= 127 && c < 0xA0);
}

}  // namespace

std::span<const int> known_code_pages() {
    return code_pages;
}

std::string known_code_pages_text() {
    std::string text;
    for (const int number : code_pages) {
        if (!text.empty()) text += ", ";
        text += std::to_string(number);
    }
    return text;
}

const UpperHalf& code_page_437() {
    static const UpperHalf table = [] {
        UpperHalf upper{};
        for (std::size_t i = 0; i < upper.size(); ++i) {
            upper[i] = cp437_to_unicode(static_cast<std::uint8_t>(128 + i));
        }
        return upper;
    }();
    return table;
}

std::optional<UpperHalf> converter_upper_half(int number) {
    if (std::find(code_pages.begin(), code_pages.end(), number) == code_pages.end()) {
        return std::nullopt;
    }
    const std::string name = "CP" + std::to_string(number);
    const iconv_t converter = ::iconv_open("UTF-8", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    UpperHalf upper{};
    for (std::size_t i = 0; i < upper.size(); ++i) {
        char byte = static_cast<char>(128 + i);
        char* in = &byte;
        std::size_t in_left = 1;
        unsigned char out[8];
        char* out_at = reinterpret_cast<char*>(out);
        std::size_t out_left = sizeof out;
        ::iconv(converter, nullptr, nullptr, nullptr, nullptr);  // a fresh state each byte
        const bool read =
            ::iconv(converter, &in, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1) &&
            in_left == 0;
        const auto code = read ? decode_one(out, sizeof out - out_left) : std::nullopt;
        upper[i] = code && !is_control(*code) ? *code : replacement_character;
    }
    ::iconv_close(converter);
    return upper;
}

std::optional<UpperHalf> code_page_upper_half(int number) {
    if (number == 437) return code_page_437();
    return converter_upper_half(number);
}

std::optional<CodePage> load_code_page(int number) {
    auto upper = code_page_upper_half(number);
    if (!upper) return std::nullopt;
    return CodePage{number, *upper};
}

}  // namespace korvane
