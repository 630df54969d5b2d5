// The program's spine: start-up, the main menu and its dispatch, the two
// conversions' screens, the finish step, and the one place every way out
// passes through (slots closed, console restored, exit status 0).
#include "shell/program.h"

#include <span>
#include <string>
#include <string_view>

#include "convert/conversions.h"
#include "convert/tables.h"
#include "runtime/answer.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/file_slots.h"
#include "runtime/report.h"
#include "shell/conversion_slots.h"
#include "shell/error_trap.h"
#include "shell/file_name_dialogue.h"

namespace korvane {

namespace {

constexpr std::string_view menu_lines[] = {
    "                             ======= KORVANE =======",
    "",
    "                           1 - DOS to WS",
    "                           2 - WS to VENTURA PUBLISHER",
    "                           X - eXit",
    "",
};

constexpr std::string_view dos_to_wordstar_help[] = {
    "                           === DOS-to-WORDSTAR CONVERTER ===",
    "",
    "        This routine will convert a standard DOS file into the format",
    "          required by WordStar for paragraph reforming by converting",
    "         'hard' carriage returns (ASCII 13) into 'soft' CRs (ASCII 141).",
    "        if the file contains blank lines between paragraphs or indented",
    "          paragraphs, hard returns will be preserved at each paragraph end.",
    "",
};

constexpr std::string_view wordstar_to_ventura_help_top[] = {
    "                 === WORDSTAR-to-VENTURA PUBLISHER CONVERTER ===",
    "",
    "        This routine converts a WordStar 'document' file",
    "          into standard Ventura Publisher format.  All 'high-bit'",
    "          characters are converted to their 'low-bit' equivalents.",
    "        All 'soft' hyphens are stripped, except that any hyphens",
    "          at the ends of lines are retained.",
    "        All 'soft' spaces and leading spaces on each line are stripped.",
    "",
    "        All quotes are converted to typeset type notation.",
    "        All print enhancements are converted as shown as follows:",
    "",
    "            underline (^S) becomes  <U> ... <D>",
    "             boldface (^B) becomes  <B> ... <D>",
    "              italics (^Y) becomes  <MI>... <D>",
};

constexpr std::string_view wordstar_to_ventura_help_bottom[] = {
    "            strikeout (^X) becomes  <X> ... <D>",
    "",
};

enum class MenuEntry : unsigned char { cleared_screen, below_output };

class Program {
public:
    explicit Program(Machine& machine)
        : machine_(machine),
          console_(machine.video, machine.keyboard, machine.clock, machine.speaker,
                   machine.break_flag),
          slots_(machine.disk, machine.printers, &console_),
          trap_(console_, slots_) {}

    int run();

private:
    void start_up();
    [[noreturn]] void main_menu();
    // Each conversion says where the menu is shown next.
    MenuEntry dos_to_wordstar_conversion();
    MenuEntry wordstar_to_ventura_conversion();
    MenuEntry finish_step();
    void end_of_program();

    void print_lines(std::span<const std::string_view> lines);
    LineWritten progress_mark();
    std::string file_name_dialogue();

    Machine& machine_;
    Console console_;
    FileSlots slots_;
    ErrorTrap trap_;
    ConstantStrings constants_;
    DotCommandTable dot_commands_;
    EnhancementTable enhancements_;
};

int Program::run() {
    console_.start();
    slots_.make_printers_ready();
    try {
        start_up();
        main_menu();
    } catch (const ProgramEnd&) {
    } catch (const Error& error) {
        // A printer's wait that a break or a request to end cut short gives
        // up the byte as a time-out: that ends the program as the break.
        if (error.number() == error::device_timeout && console_.break_flag().take()) {
            try {
                console_.break_stop();
            } catch (const ProgramEnd&) {
            }
        } else {
            report(console_, error);
        }
    }
    end_of_program();
    return 0;
}

void Program::start_up() {
    trap_.install();
    console_.set_colours(15, 1);
    constants_ = build_constant_strings();
    dot_commands_ = load_dot_commands();
    enhancements_ = load_enhancements();
}

void Program::main_menu() {
    MenuEntry entry = MenuEntry::cleared_screen;
    for (;;) {
        if (entry == MenuEntry::cleared_screen) {
            console_.function_key_line_off();
            console_.clear_screen();
        }
        print_lines(menu_lines);
        console_.move_to_column(10);
        console_.print("                      Choose:");
        const std::string answer =
            at(Statement::menu_read_answer, [&] { return read_answer(console_, ""); });

        if (answer == "X" || answer == "x") {
            console_.clear_screen();
            console_.end_program();
        }

        int choice = -1;
        try {
            choice =
                at(Statement::menu_choice, [&] { return nearest_integer(numeric_value(answer)); });
        } catch (const Error& error) {
            // A number too large for the menu is refused like any other
            // choice outside 1 and 2.
            if (error.number() != error::overflow) throw;
        }

        if (choice == 1) {
            entry = dos_to_wordstar_conversion();
        } else if (choice == 2) {
            entry = wordstar_to_ventura_conversion();
        } else {
            console_.beep();
            entry = MenuEntry::cleared_screen;
        }
    }
}

MenuEntry Program::dos_to_wordstar_conversion() {
    console_.clear_screen();
    print_lines(dos_to_wordstar_help);
    if (file_name_dialogue().empty()) return MenuEntry::cleared_screen;

    console_.print("", true);
    console_.print("Conversion in progress...");
    SlotInput input(slots_);
    SlotOutput output(slots_);
    dos_to_wordstar(input, output, constants_, progress_mark());
    return finish_step();
}

MenuEntry Program::wordstar_to_ventura_conversion() {
    console_.clear_screen();
    print_lines(wordstar_to_ventura_help_top);
    console_.print("               quotes  (");
    console_.print("\"");
    console_.print(") becomes <169>...<170>", true);
    print_lines(wordstar_to_ventura_help_bottom);
    if (file_name_dialogue().empty()) return MenuEntry::cleared_screen;

    console_.clear_screen();
    console_.print("Conversion in progress...");
    SlotInput input(slots_);
    SlotOutput output(slots_);
    wordstar_to_ventura(input, output, constants_, dot_commands_, enhancements_, progress_mark());
    return finish_step();
}

MenuEntry Program::finish_step() {
    at(Statement::finish_close_all, [&] { slots_.close_all(); });
    console_.beep();
    console_.line_end();
    console_.print("Done!", true);
    return MenuEntry::below_output;
}

// Every way out ends here: a line end, every slot closed, the console given
// back. A close that fails is reported like any other error and the end is
// tried again; a disk that keeps failing cannot hold the program forever.
// A slot still open here belongs to a conversion that has not ended (the
// finish step closes them all): an output that was to replace a file is
// given up, and the old file stays.
void Program::end_of_program() {
    constexpr int attempts = 4;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        try {
            console_.line_end();
            at(Statement::end_close_all, [&] { slots_.close_all_unfinished(); });
            break;
        } catch (const Error& error) {
            report(console_, error);
        }
    }
    console_.restore();
}

void Program::print_lines(std::span<const std::string_view> lines) {
    for (const std::string_view line : lines) console_.print(line, true);
}

LineWritten Program::progress_mark() {
    return [this] {
        console_.print(constants_.progress_mark);
        // A request to end (SIGTERM, SIGHUP) does not wait for the whole
        // file: the program stops here as at a break, closing its files.
        if (console_.break_flag().termination_requested()) console_.break_stop();
    };
}

std::string Program::file_name_dialogue() {
    FileNameDialogue dialogue(console_, slots_, machine_.disk, trap_);
    return dialogue.run();
}

}  // namespace

int run_program(Machine& machine) {
    Program program(machine);
    return program.run();
}

}  // namespace korvane
