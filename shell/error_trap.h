// The program's one error trap. It recovers from failures of exactly three
// statements of the file-name dialogue (opening the input file, opening the
// output file, the listing), deciding by the failing statement alone; every
// other error is given up to the report.
#pragma once

#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/file_slots.h"

namespace korvane {

enum class Question : unsigned char { input_file, output_file };

class ErrorTrap {
public:
    ErrorTrap(Console& console, FileSlots& slots) : console_(console), slots_(slots) {}

    void install() { installed_ = true; }
    bool installed() const { return installed_; }
    bool running() const { return running_; }

    // Handle an error raised in the dialogue: close what must be closed,
    // beep, print the message and say which question to ask next. An error
    // the trap does not recover from is thrown on unchanged (given up); an
    // error raised while the trap itself runs escapes it at once.
    Question recover(const Error& error);

private:
    Console& console_;
    FileSlots& slots_;
    bool installed_ = false;
    bool running_ = false;
};

}  // namespace korvane
