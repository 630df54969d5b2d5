#include "runtime/file_names.h"

#include "runtime/error.h"

namespace korvane {

namespace {

[[noreturn]] void refuse() {
    throw Error(error::bad_file_number);
}

struct DeviceName {
    std::string_view name;
    Device device;
};

constexpr DeviceName device_names[] = {
    {"KYBD", Device::kybd}, {"SCRN", Device::scrn}, {"CAS1", Device::cas1}, {"COM1", Device::com1},
    {"COM2", Device::com2}, {"LPT1", Device::lpt1}, {"LPT2", Device::lpt2}, {"LPT3", Device::lpt3},
};

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// Fills the 8 + 3 bytes as typed. Once 11 bytes are stored the rest is
// ignored, unread.
FcbName file_part(std::string_view part) {
    FcbName name;
    name.fill(' ');
    std::size_t stored = 0;  // bytes stored so far, the blanks before a "." included
    bool dot = false;
    for (std::size_t i = 0; i < part.size() && stored < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(part[i]);
        if (c < 32) refuse();
        if (c == '.') {
            // The first character, a second ".", or a "." once the name has
            // run over into the extension.
            if (i == 0 || dot || stored > 8) refuse();
            stored = 8;
            dot = true;
            continue;
        }
        name[stored++] = static_cast<char>(c);
    }
    return name;
}

}  // namespace

FileSpec parse_file_name(std::string_view name) {
    // A "/" can never be part of a host name.
    if (name.find('/') != std::string_view::npos) refuse();

    FileSpec parsed;
    std::string_view rest = name;
    const std::size_t colon = name.find(':');
    if (colon != std::string_view::npos) {
        const std::string_view prefix = name.substr(0, colon);
        rest = name.substr(colon + 1);
        if (prefix.empty()) refuse();
        if (prefix.size() == 1) {
            const char letter = upper(prefix[0]);
            if (letter < 'A' || letter > 'Y') refuse();
            parsed.drive = static_cast<std::uint8_t>(letter - 'A' + 1);
        } else {
            bool known = false;
            for (const DeviceName& d : device_names) {
                if (same_ignoring_case(prefix, d.name)) {
                    parsed.device = d.device;
                    known = true;
                    break;
                }
            }
            if (!known) refuse();
        }
    }
    parsed.name = file_part(rest);
    return parsed;
}

}  // namespace korvane
