// RTF text: plain ASCII goes out in runs; every other character is an
// escape, a \u control word or one of the two white-space words.
#include "convert/rtf_text.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include "convert/unicode_text.h"

namespace korvane {

namespace {

constexpr std::array<bool, 256> plain_bytes = [] {
    std::array<bool, 256> plain{};
    for (int b = 32; b < 127; ++b) plain[b] = true;
    for (const char c : {'\\', '{', '}'}) plain[static_cast<std::uint8_t>(c)] = false;
    return plain;
}();

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A \uN parameter: the UTF-16 code unit read as a signed 16-bit number.
int signed_unit(char32_t unit) {
    return unit >= 0x8000 ? static_cast<int>(unit) - 0x10000 : static_cast<int>(unit);
}

}  // namespace

void RtfText::delimit_before(std::string& out, char next) {
    if (!after_control_word_) return;
    after_control_word_ = false;
    if (is_letter(next) || (next >= '0' && next <= '9') || next == ' ' || next == '-') out += ' ';
}

void RtfText::control(std::string& out, std::string_view word, std::optional<int> parameter) {
    after_space_ = false;
    if (word.empty()) throw std::invalid_argument("an RTF control word needs a name");
    for (const char c : word) {
        if (!is_letter(c)) throw std::invalid_argument("an RTF control word is letters only");
    }
    after_control_word_ = false;  // a backslash ends any word before it
    out += '\\';
    out += word;
    if (parameter) out += std::to_string(*parameter);
    after_control_word_ = true;
}

void RtfText::open_group(std::string& out) {
    after_control_word_ = false;
    after_space_ = false;
    out += '{';
}

void RtfText::close_group(std::string& out) {
    after_control_word_ = false;
    after_space_ = false;
    out += '}';
}

void RtfText::text(std::string& out, std::string_view utf8) {
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t run = at;
        while (run < utf8.size() && plain_bytes[static_cast<std::uint8_t>(utf8[run])]) ++run;
        if (run > at) {
            delimit_before(out, utf8[at]);
            // A space after a space goes as its code: LibreOffice reads
            // two spaces in a row as a narrow space and a space.
            for (std::size_t space; at < run; at = space + 1) {
                space = utf8.find(' ', at);
                if (space >= run) space = run;
                if (space > at) {
                    after_space_ = false;
                    out.append(utf8.substr(at, space - at));
                }
                if (space == run) break;
                out += after_space_ ? "\\'20" : " ";
                after_space_ = true;
            }
            at = run;
            continue;
        }
        after_space_ = false;

        const Utf8Step step = decode_utf8(utf8, at);
        const char32_t c = text_character(step.character);
        if (c == 13 && at + 1 < utf8.size() && utf8[at + 1] == '\n') ++at;
        at += step.length;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            after_control_word_ = false;
            out += '\\';
            out += static_cast<char>(c);
            break;
        case 9: control(out, "tab"); break;
        case 10:
        case 13: control(out, "line"); break;
        default:
            if (c <= 0xFFFF) {
                control(out, "u", signed_unit(c));
            } else {
                const char32_t above = c - 0x10000;
                control(out, "u", signed_unit(0xD800 + (above >> 10)));
                after_control_word_ = false;
                out += '?';
                control(out, "u", signed_unit(0xDC00 + (above & 0x3FF)));
            }
            // The fallback character ends the word; \uc1 skips it.
            after_control_word_ = false;
            out += '?';
        }
    }
}

}  // namespace korvane
