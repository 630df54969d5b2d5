// Which files of a directory tree -r converts: --include and --exclude, shell
// patterns matched against each file's own name (its last component, not
// the path), without regard to case, as DOS names are. A file is taken when
// it matches some include pattern (or none is given) and no exclude pattern;
// the order of the options does not matter. Directories are always entered
// and named FILEs always converted: the selection is only asked about the
// files a walk finds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::batch {

struct Selection {
    std::vector<std::string> include;  // none: every file
    std::vector<std::string> exclude;
    bool empty() const { return include.empty() && exclude.empty(); }
};

// Whether the file named `name` (a last component) is taken.
bool selected(const Selection& selection, std::string_view name);

// Why `pattern` can never serve as a file-name pattern (empty, or holding a
// '/', which no file name holds); nothing when it can.
std::optional<std::string> pattern_problem(std::string_view pattern);

}  // namespace korvane::batch
