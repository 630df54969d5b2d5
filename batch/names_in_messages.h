// How the batch tool's messages show file names and arguments: as they are
// when they hold only printable characters, quoted as a shell reads them
// otherwise, so that a name in a message cannot move the cursor, clear the
// screen or fake a line of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane::batch {

// `name` as it is, or, when it holds control characters (a newline, an
// escape, ...) or bytes that are not UTF-8, quoted as a shell reads it:
// 'a'$'\n''b'.
std::string quoted_name(std::string_view name);
// An argument in a usage message: 'in quotes', or quoted as above.
std::string quoted_argument(std::string_view name);

// How the user reads a FILE or OUTPUT argument in messages (quoted when it
// holds control characters, see quoted_name).
std::string display_name(std::string_view name, bool is_output);

// The length of the valid UTF-8 character that is no control character at
// the start of `text`; 0 when none starts there.
std::size_t printable_character(std::string_view text);

}  // namespace korvane::batch
