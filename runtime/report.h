// The run-time error report: a line end, the message, " in line " and the
// statement number, a line end. All of it on the screen. The caller then
// ends the program.
#pragma once

#include "runtime/console.h"
#include "runtime/error.h"

namespace korvane {

void report(Console& console, const Error& error);

}  // namespace korvane
