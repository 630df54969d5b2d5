// The file-name dialogue both conversions share: asks for the file to
// convert and the file to write, lists the directory for answers that begin
// with "?", and opens the conversion's input and output slots.
#pragma once

#include <string>
#include <string_view>

#include "platform/disk.h"
#include "runtime/console.h"
#include "runtime/file_slots.h"
#include "shell/error_trap.h"

namespace korvane {

// The listing pattern of a "?" answer: "*.*" for "?" alone, else the rest.
std::string listing_pattern(std::string_view answer);

class FileNameDialogue {
public:
    FileNameDialogue(Console& console, FileSlots& slots, Disk& disk, ErrorTrap& trap)
        : console_(console), slots_(slots), disk_(disk), trap_(trap) {}

    // Empty: the user gave up and no file is open. Otherwise the output
    // file's name, with both slots open.
    std::string run();

private:
    enum class Step : unsigned char { input_question, output_question, ended };

    Step ask_input_file();
    Step ask_output_file();
    void listing(std::string_view answer);

    Console& console_;
    FileSlots& slots_;
    Disk& disk_;
    ErrorTrap& trap_;
    std::string answer_;
};

}  // namespace korvane
