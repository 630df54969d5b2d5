#include "batch/selection.h"

#include <fnmatch.h>

namespace korvane::batch {
namespace {

bool matches_any(const std::vector<std::string>& patterns, const std::string& name) {
    for (const auto& pattern : patterns) {
        if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    }
    return false;
}

}  // namespace

bool selected(const Selection& selection, std::string_view name) {
    if (selection.empty()) return true;
    const std::string terminated(name);
    if (!selection.include.empty() && !matches_any(selection.include, terminated)) return false;
    return !matches_any(selection.exclude, terminated);
}

std::optional<std::string> pattern_problem(std::string_view pattern) {
    if (pattern.empty()) return "is empty";
    if (pattern.find('/') != std::string_view::npos) {
        return "holds a '/': patterns are matched against file names, not paths";
    }
    return {};
}

}  // namespace korvane::batch
