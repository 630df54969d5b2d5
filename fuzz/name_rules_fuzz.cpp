// Any bytes as a file name: the name rules either give a FileSpec that a
// plain re-reading of the rules agrees with, or refuse with error 52.
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "runtime/error.h"
#include "runtime/file_names.h"

using namespace korvane;

namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

std::optional<Device> device_named(std::string_view prefix) {
    static constexpr std::string_view names[] = {"KYBD", "SCRN", "CAS1", "COM1",
                                                 "COM2", "LPT1", "LPT2", "LPT3"};
    static constexpr Device devices[] = {Device::kybd, Device::scrn, Device::cas1, Device::com1,
                                         Device::com2, Device::lpt1, Device::lpt2, Device::lpt3};
    std::string upper_prefix;
    for (const char c : prefix) upper_prefix += upper(c);
    for (int i = 0; i < 8; ++i)
        if (upper_prefix == names[i]) return devices[i];
    return std::nullopt;
}

// The rules read once more, step by step; nothing for a refusal.
std::optional<FileSpec> reference(std::string_view name) {
    if (name.find('/') != std::string_view::npos) return std::nullopt;
    FileSpec parsed;
    std::string_view part = name;
    const std::size_t colon = name.find(':');
    if (colon != std::string_view::npos) {
        if (colon == 0) return std::nullopt;
        const std::string_view prefix = name.substr(0, colon);
        if (prefix.size() == 1) {
            const char letter = upper(prefix[0]);
            if (letter < 'A' || letter > 'Y') return std::nullopt;
            parsed.drive = static_cast<std::uint8_t>(letter - 'A' + 1);
        } else {
            const std::optional<Device> device = device_named(prefix);
            if (!device) return std::nullopt;
            parsed.device = *device;
        }
        part = name.substr(colon + 1);
    }

    // The file part, worked out from where its first "." stands.
    const auto has_control = [](std::string_view s) {
        for (const char c : s)
            if (static_cast<unsigned char>(c) < 32) return true;
        return false;
    };
    std::string base;
    std::string extension;
    const std::size_t dot = part.find('.');
    if (dot == std::string_view::npos || dot >= 11) {
        // No "." among the 11 bytes that are stored; the rest is ignored.
        const std::string_view stored = part.substr(0, 11);
        if (has_control(stored)) return std::nullopt;
        base = stored.substr(0, 8);
        if (stored.size() > 8) extension = stored.substr(8);
    } else if (dot == 0 || dot > 8) {
        return std::nullopt;
    } else {
        base = part.substr(0, dot);
        extension = part.substr(dot + 1, 3);
        if (has_control(base) || has_control(extension) || extension.find('.') != std::string::npos)
            return std::nullopt;
    }
    base.resize(8, ' ');
    extension.resize(3, ' ');
    const std::string full = base + extension;
    for (std::size_t i = 0; i < 11; ++i) parsed.name[i] = full[i];
    return parsed;
}

std::string describe(const FileSpec& parsed) {
    return "drive " + std::to_string(parsed.drive) + " device " +
           std::to_string(static_cast<int>(parsed.device)) + " name '" +
           std::string(parsed.name.data(), parsed.name.size()) + "'";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const std::optional<FileSpec> expected = reference(name);
    std::optional<FileSpec> actual;
    try {
        actual = parse_file_name(name);
    } catch (const Error& e) {
        if (e.number() != error::bad_file_number)
            fuzz::fail("the name rules raised an error other than 52",
                       "error " + std::to_string(e.number()) + " for " + fuzz::codes(name));
    }

    if (actual) {
        fuzz::check(actual->drive <= 25, "drive outside 0-25");
        for (const char c : actual->name)
            fuzz::check(static_cast<unsigned char>(c) >= 32, "a name byte below 32");
        fuzz::check(name.find('/') == std::string_view::npos, "a name holding / was accepted");
        fuzz::check(actual->drive == 0 || actual->device == Device::disk,
                    "both a drive and a device");
    }
    if (expected.has_value() != actual.has_value())
        fuzz::fail(
            expected ? "a valid name was refused" : "an invalid name was accepted",
            "name: " + fuzz::codes(name) +
                (expected ? "\nexpected " + describe(*expected) : "\nactual " + describe(*actual)));
    if (actual && (actual->drive != expected->drive || actual->device != expected->device ||
                   actual->name != expected->name))
        fuzz::fail("the name rules took a name apart differently",
                   "name: " + fuzz::codes(name) + "\nexpected " + describe(*expected) +
                       "\nactual   " + describe(*actual));
    return 0;
}
