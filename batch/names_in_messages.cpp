#include "batch/names_in_messages.h"

#include <cstdio>

#include "batch/options.h"

namespace korvane::batch {

std::size_t printable_character(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead >= 32 && lead < 127) return 1;
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        if (lead == 0xC2) low = 0xA0;  // U+0080 to U+009F are control characters
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

namespace {

std::string escaped_byte(unsigned char c) {
    switch (c) {
    case 7: return "\\a";
    case 8: return "\\b";
    case 9: return "\\t";
    case 10: return "\\n";
    case 11: return "\\v";
    case 12: return "\\f";
    case 13: return "\\r";
    default: {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", c);
        return octal;
    }
    }
}

}  // namespace

std::string quoted_name(std::string_view name) {
    bool plain = true;
    for (std::size_t i = 0; i < name.size() && plain;) {
        const std::size_t length = printable_character(name.substr(i));
        plain = length > 0;
        i += length;
    }
    if (plain) return std::string(name);

    // Runs of printable characters in '...', the other bytes in $'...'.
    std::string quoted;
    bool in_plain = false;
    bool in_escapes = false;
    const auto close_run = [&] {
        if (in_plain || in_escapes) quoted += '\'';
        in_plain = in_escapes = false;
    };
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = printable_character(name.substr(i));
        if (length == 0) {
            if (!in_escapes) {
                close_run();
                quoted += "$'";
                in_escapes = true;
            }
            quoted += escaped_byte(static_cast<unsigned char>(name[i]));
            ++i;
            continue;
        }
        if (!in_plain) {
            close_run();
            quoted += '\'';
            in_plain = true;
        }
        if (name[i] == '\'') {
            quoted += "'\\''";
        } else {
            quoted.append(name.substr(i, length));
        }
        i += length;
    }
    close_run();
    return quoted;
}

std::string quoted_argument(std::string_view name) {
    std::string quoted = quoted_name(name);
    return quoted == name ? "'" + quoted + "'" : quoted;
}

std::string display_name(std::string_view name, bool is_output) {
    if (name == standard_stream) return is_output ? "standard output" : "standard input";
    return quoted_name(name);
}

}  // namespace korvane::batch
