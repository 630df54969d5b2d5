// The --version answer of both programs, in the usual form: the program's
// name and version, then the copyright and licence notice. The version and
// the copyright holder come from the build (CMakeLists.txt reads the holder
// from LICENSE), so the programs, the manual pages and the package's
// copyright file say the same.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

inline std::string version_text(std::string_view program) {
    std::string text(program);
    text += " " KORVANE_VERSION "\n";
    text += "Copyright (C) " KORVANE_COPYRIGHT ".\n";
    text += "License MIT: <https://opensource.org/license/mit>.\n";
    text += "This is free software: you are free to change and redistribute it.\n";
    text += "There is NO WARRANTY, to the extent permitted by law.\n";
    return text;
}

}  // namespace korvane
