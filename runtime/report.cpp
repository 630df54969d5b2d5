// Placeholder: the real implementation replaces this whole file.
#include "runtime/report.h"

#include <stdexcept>

namespace korvane {
#define NB() throw std::logic_error("runtime/report.cpp: not built yet")
void report(Console&, const Error&) { NB(); }

}  // namespace korvane
