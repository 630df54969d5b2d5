#include "batch/names_in_messages.h"

#include <cstdint>
#include <cstdio>

#include "batch/options.h"
#include "platform/utf8.h"

namespace korvane::batch {

std::size_t printable_character(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (bytes[0] >= 32 && bytes[0] < 127) return 1;
    const int length = utf8_length(bytes[0]);
    if (length == 0 || text.size() < static_cast<std::size_t>(length)) return 0;
    if (!utf8_character(bytes, length) || utf8_c1_control(bytes, length)) return 0;
    return static_cast<std::size_t>(length);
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
