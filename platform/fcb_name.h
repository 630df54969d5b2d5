// The 8.3 name of the disk services: 8 name bytes, then 3 extension bytes,
// each part blank-padded, with no "." between them.
#pragma once

#include <array>

namespace korvane {

using FcbName = std::array<char, 11>;

// Whether a directory entry's name fits a search template: "?" stands for
// any byte (a blank too), a letter for itself in either case, any other
// byte for itself alone.
bool matches(const FcbName& pattern, const FcbName& entry);

}  // namespace korvane
