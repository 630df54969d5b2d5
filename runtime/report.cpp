// The run-time error report. It always goes to the screen, whatever the
// failing statement was writing to; ending the program is the caller's.
#include "runtime/report.h"

#include <string>

namespace korvane {

void report(Console& console, const Error& error) {
    console.line_end();
    std::string line(error_message(error.number()));
    line += " in line ";
    line += std::to_string(error.statement_number());
    console.print(line, true);
}

}  // namespace korvane
