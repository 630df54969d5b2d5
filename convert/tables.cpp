// Placeholder: the real implementation replaces this whole file.
#include "convert/tables.h"

#include <stdexcept>

namespace korvane {
#define NB() throw std::logic_error("convert/tables.cpp: not built yet")

ConstantStrings build_constant_strings() { NB(); }
DotCommandTable load_dot_commands() { NB(); }
EnhancementTable load_enhancements() { NB(); }

}  // namespace korvane
