// Placeholder: the real implementation replaces this whole file.
#include "convert/conversions.h"

#include <stdexcept>

namespace korvane {
#define NB() throw std::logic_error("convert/dos_to_wordstar.cpp: not built yet")

void dos_to_wordstar(FileSlots&, const ConstantStrings&, const LineWritten&) { NB(); }

}  // namespace korvane
