// The one wildcard match of the 8.3 names, which the host disk, the fake
// disk and so the listing all search with.
#include "platform/fcb_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace korvane {
namespace {

FcbName name(std::string_view bytes) {
    FcbName out;
    std::copy_n(bytes.begin(), out.size(), out.begin());
    return out;
}

TEST(FcbName, MatchesATemplate) {
    struct Case {
        std::string_view pattern;
        std::string_view entry;
        bool match;
    };
    const Case cases[] = {
        {"????????TXT", "README  TXT", true},
        {"????????TXT", "readme  txt", true},  // a host name stored in lower case
        {"????????TXT", "README  TX ", false},
        {"????????   ", "MAKEFILE   ", true},
        {"????????   ", "CONFIG  SYS", false},
        {"?          ", "A          ", true},
        {"?          ", "AB         ", false},
        {"READ????T??", "READ    TXT", true},
        {"READ????T??", "REAL    TXT", false},
        {"readme  txt", "README  TXT", true},  // a template in lower case
        // Only letters fold: "{" is not "[", and bytes above 127 are themselves.
        {"A{      TXT", "A[      TXT", false},
        {"\xe9       TXT", "\xc9       TXT", false},
        {"\xe9       TXT", "\xe9       TXT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + std::string(c.entry));
        EXPECT_EQ(matches(name(c.pattern), name(c.entry)), c.match);
    }
}

}  // namespace
}  // namespace korvane
