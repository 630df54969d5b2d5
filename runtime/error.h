// Numbered errors and the statements that raise them.
//
// Every failing operation throws Error with its error number; the statement
// that called the operation attaches its own number on the way out (at()).
// The error trap decides by statement; the report prints the message and
// " in line " with the statement number. Statement numbers are spaced like
// the line numbers of an old program so that new statements fit between.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

#include "platform/disk.h"

namespace korvane {

enum class Statement : std::uint16_t {
    none = 0,

    // Main menu and its ways out.
    menu_read_answer = 100,
    menu_choice = 110,
    finish_close_all = 200,
    end_close_all = 210,

    // File-name dialogue. The three opens and the listing are the
    // statements the error trap recovers from.
    dialogue_read_input_name = 300,
    dialogue_open_input = 310,
    dialogue_listing = 320,
    dialogue_read_output_name = 330,
    dialogue_close_input = 340,
    dialogue_open_output = 350,

    // The error trap's own closes.
    trap_close_all = 400,
    trap_close_output = 410,

    // DOS to WordStar.
    dos_first_end_test = 500,
    dos_first_line_read = 510,
    dos_end_test = 520,
    dos_write_last = 530,
    dos_next_line_read = 540,
    dos_write_hard = 550,
    dos_write_soft = 560,

    // WordStar to Ventura: byte filter and line finishing.
    ws_end_test = 600,
    ws_write_last = 610,
    ws_byte_read = 620,
    ws_line_feed_read = 630,
    ws_write_finished_line = 700,
};

// Error numbers the program raises.
namespace error {
inline constexpr int illegal_function_call = 5;
inline constexpr int overflow = 6;
inline constexpr int out_of_string_space = 14;
inline constexpr int device_timeout = 24;
inline constexpr int device_fault = 25;
inline constexpr int out_of_paper = 27;
inline constexpr int bad_file_number = 52;
inline constexpr int file_not_found = 53;
inline constexpr int bad_file_mode = 54;
inline constexpr int file_already_open = 55;
inline constexpr int disk_full = 61;
inline constexpr int input_past_end = 62;
inline constexpr int too_many_files = 67;
inline constexpr int device_unavailable = 68;
// The disk's faults arrive numbered (70-72) from the platform.
inline constexpr int disk_write_protect = DiskFault::write_protect;
inline constexpr int disk_not_ready = DiskFault::not_ready;
inline constexpr int disk_media_error = DiskFault::media_error;
}  // namespace error

// The message of an error number, "Unprintable error" for one without a row.
std::string_view error_message(int number);

class Error : public std::exception {
public:
    explicit Error(int number, Statement statement = Statement::none)
        : number_(static_cast<std::uint8_t>(number)), statement_(statement) {}

    int number() const { return number_; }
    Statement statement() const { return statement_; }
    std::uint16_t statement_number() const { return static_cast<std::uint16_t>(statement_); }
    bool has_statement() const { return statement_ != Statement::none; }
    void attach(Statement s) {
        if (statement_ == Statement::none) statement_ = s;
    }

    const char* what() const noexcept override;

private:
    std::uint8_t number_;
    Statement statement_;
};

// Run one statement: an Error escaping from it carries this statement.
template <class F>
decltype(auto) at(Statement statement, F&& operation) {
    try {
        return std::forward<F>(operation)();
    } catch (Error& e) {
        e.attach(statement);
        throw;
    }
}

// Thrown to end the program (the menu's X, the break stop, the end of the
// report): it unwinds to the program's outermost frame, which closes every
// slot and restores the console. Not an error.
struct ProgramEnd {};

}  // namespace korvane
