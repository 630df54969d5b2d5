// Placeholder: the real implementation replaces this whole file.
#include "runtime/line_editor.h"

#include <stdexcept>

namespace korvane {
#define NB() throw std::logic_error("runtime/line_editor.cpp: not built yet")
std::string LineEditor::edit() { NB(); }

}  // namespace korvane
