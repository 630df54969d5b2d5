// Placeholder: the real implementation replaces this whole file.
#include "runtime/answer.h"

#include <stdexcept>

namespace korvane {
#define NB() throw std::logic_error("runtime/answer.cpp: not built yet")

std::string read_answer(Console&, std::string_view) { NB(); }
ParsedAnswer parse_answer(std::string_view) { NB(); }
double numeric_value(std::string_view) { NB(); }
int nearest_integer(double) { NB(); }

}  // namespace korvane
