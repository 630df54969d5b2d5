// How the batch tool's messages show file names: as they are, or quoted as
// a shell reads them when they hold what a terminal would act on.
#include "batch/names_in_messages.h"

#include <gtest/gtest.h>

#include <string_view>

namespace korvane::batch {
namespace {

TEST(BatchNames, NamesWithControlCharactersAreQuotedAsAShellReadsThem) {
    const struct {
        std::string_view name;
        std::string_view shown;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"it's", "it's"},
        {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},  // UTF-8 is printable
        {"a\nb", "'a'$'\\n''b'"},
        {"\x1b[2J", "$'\\033''[2J'"},
        {"end\r", "'end'$'\\r'"},
        {"tab\there's", "'tab'$'\\t''here'\\''s'"},
        {"\x7f\x01", "$'\\177\\001'"},
        {"bad\xff", "'bad'$'\\377'"},         // not UTF-8
        {"c1\xc2\x9b", "'c1'$'\\302\\233'"},  // U+009B, a control character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quoted_name(c.name), c.shown);
    }
    EXPECT_EQ(display_name("new\nline", false), "'new'$'\\n''line'");
    EXPECT_EQ(display_name("-", true), "standard output");
}

}  // namespace
}  // namespace korvane::batch
