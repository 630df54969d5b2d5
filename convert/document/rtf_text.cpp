// RTF text: plain ASCII goes out in runs; every other character is an
// escape, a \u control word or one of the two white-space words.
#include "convert/document/rtf_text.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include "convert/document/unicode_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// How many bytes from p on go out as they are: plain bytes, but a space
// after a space (`space_before`: before p[0]). Looked at 16 at a time.
std::size_t ordinary_run(const std::uint8_t* p, std::size_t n, bool space_before) {
    if (n == 0 || !plain_bytes[p[0]] || (p[0] == ' ' && space_before)) return 0;
    std::size_t i = 1;
#if defined(__SSE2__)
    // Which of the 16 bytes from q on (q > p) stop the run: bit k for q[k].
    const auto stops = [](const std::uint8_t* q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - 1));
        const __m128i from_first = _mm_sub_epi8(v, _mm_set1_epi8(32));
        const __m128i printable =  // 32 to 126
            _mm_cmpeq_epi8(_mm_min_epu8(from_first, _mm_set1_epi8(94)), from_first);
        const __m128i markup = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')),
                                            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('{')),
                                                         _mm_cmpeq_epi8(v, _mm_set1_epi8('}'))));
        const __m128i space = _mm_set1_epi8(' ');
        const __m128i double_space =
            _mm_and_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(before, space));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(markup, double_space))) |
               (~static_cast<unsigned>(_mm_movemask_epi8(printable)) & 0xFFFF);
    };
    for (; i + 16 <= n; i += 16) {
        if (const unsigned stop = stops(p + i); stop != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(stop));
        }
    }
    // The last bytes: the 16 that end the run, those already looked at
    // masked off.
    if (i < n && n > 16) {
        const std::size_t last = n - 16;
        const unsigned stop = stops(p + last) & ~((1u << (i - last)) - 1);
        return stop != 0 ? last + static_cast<std::size_t>(__builtin_ctz(stop)) : n;
    }
#endif
    for (; i < n; ++i) {
        if (!plain_bytes[p[i]] || (p[i] == ' ' && p[i - 1] == ' ')) return i;
    }
    return n;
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

void RtfText::open_destination(std::string& out, std::string_view word) {
    open_group(out);
    out += "\\*";
    control(out, word);
}

void RtfText::close_group(std::string& out) {
    after_control_word_ = false;
    after_space_ = false;
    out += '}';
}

void RtfText::text(std::string& out, std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    std::size_t at = 0;
    while (at < utf8.size()) {
        // Whether the byte before `at` is a space of the text.
        const bool space_before = at > 0 ? bytes[at - 1] == ' ' : after_space_;
        const std::size_t run = ordinary_run(bytes + at, utf8.size() - at, space_before);
        if (run > 0) {
            delimit_before(out, utf8[at]);
            out.append(utf8.substr(at, run));
            at += run;
            continue;
        }
        if (utf8[at] == ' ') {
            // A space after a space goes as its code: LibreOffice reads
            // two spaces in a row as a narrow space and a space.
            out += "\\'20";
            ++at;
            continue;
        }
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
    if (!utf8.empty()) after_space_ = utf8.back() == ' ';
}

}  // namespace korvane
