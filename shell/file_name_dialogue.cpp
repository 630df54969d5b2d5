#include "shell/file_name_dialogue.h"

#include "runtime/answer.h"
#include "runtime/file_names.h"
#include "runtime/listing.h"
#include "shell/conversion_slots.h"

namespace korvane {

std::string listing_pattern(std::string_view answer) {
    if (answer.size() == 1) return "*.*";
    return std::string(answer.substr(1));
}

std::string FileNameDialogue::run() {
    Step step = Step::input_question;
    while (step != Step::ended) {
        try {
            step = step == Step::input_question ? ask_input_file() : ask_output_file();
        } catch (const Error& error) {
            step = trap_.recover(error) == Question::input_file ? Step::input_question
                                                                : Step::output_question;
        }
    }
    return answer_;
}

FileNameDialogue::Step FileNameDialogue::ask_input_file() {
    console_.print("", true);
    answer_ = at(Statement::dialogue_read_input_name,
                 [&] { return read_answer(console_, "        file to convert:"); });
    if (answer_.empty()) return Step::ended;
    if (answer_.front() == '?') {
        listing(answer_);
        return Step::input_question;
    }
    at(Statement::dialogue_open_input, [&] {
        // The conversions cannot read the keyboard: it is refused like a
        // file that cannot be opened, before the slot is touched.
        if (parse_file_name(answer_).device == Device::kybd) throw Error(error::bad_file_mode);
        slots_.open_input(input_slot, answer_);
    });
    return Step::output_question;
}

FileNameDialogue::Step FileNameDialogue::ask_output_file() {
    console_.print("", true);
    answer_ = at(Statement::dialogue_read_output_name,
                 [&] { return read_answer(console_, "        Convert to file:"); });
    if (answer_.empty()) {
        at(Statement::dialogue_close_input, [&] { slots_.close(input_slot); });
        return Step::input_question;
    }
    if (answer_.front() == '?') {
        listing(answer_);
        return Step::output_question;
    }
    at(Statement::dialogue_open_output, [&] { slots_.open_output(output_slot, answer_); });
    return Step::ended;
}

void FileNameDialogue::listing(std::string_view answer) {
    const std::string pattern = listing_pattern(answer);
    console_.clear_screen();
    at(Statement::dialogue_listing, [&] { list_files(disk_, console_, pattern); });
    console_.print("", true);
}

}  // namespace korvane
