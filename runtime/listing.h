// The directory listing: the names of the files that match a pattern,
// printed on the screen six to a row (three on a 40-column screen).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/disk.h"
#include "runtime/console.h"

namespace korvane {

struct SearchTemplate {
    std::uint8_t drive = 0;  // 0 = current drive, 1-25 = A-Y
    FcbName name{};          // "?" is the wildcard; letters upper case
};

// The pattern is cut at the first character that cannot belong to a file
// name; "*" fills the rest of its part with "?", a missing part is blanks.
SearchTemplate search_template(std::string_view pattern);

// The 12-character entry text: name, "." (or a blank when there is no
// extension), extension.
std::string entry_text(const FcbName& entry);

// Print every matching entry at the cursor. Error 53 before anything is
// printed when nothing matches; 70-72 from the disk.
void list_files(Disk& disk, Console& console, std::string_view pattern);

}  // namespace korvane
