// Placeholder: the real implementation replaces this whole file.
#include "convert/conversions.h"

#include <stdexcept>

namespace korvane {
#define NB() throw std::logic_error("convert/wordstar_to_ventura.cpp: not built yet")

void wordstar_to_ventura(FileSlots&, const ConstantStrings&, const DotCommandTable&,
                         EnhancementTable&, const LineWritten&) { NB(); }

}  // namespace korvane
