#include "shell/program.h"

#include <stdexcept>

namespace korvane {

int run_program(Machine&) { throw std::logic_error("shell: not built yet"); }

}  // namespace korvane
