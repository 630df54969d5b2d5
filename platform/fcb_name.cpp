#include "platform/fcb_name.h"

#include <cstddef>

namespace korvane {

namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

}  // namespace

bool matches(const FcbName& pattern, const FcbName& entry) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '?' && upper(pattern[i]) != upper(entry[i])) return false;
    }
    return true;
}

}  // namespace korvane
