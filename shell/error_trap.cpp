#include "shell/error_trap.h"

#include "shell/conversion_slots.h"

namespace korvane {

namespace {

// Clears the running flag however the handling ends.
class RunningScope {
public:
    explicit RunningScope(bool& running) : running_(running) { running_ = true; }
    ~RunningScope() { running_ = false; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    bool& running_;
};

}  // namespace

Question ErrorTrap::recover(const Error& error) {
    if (!installed_ || running_) throw error;
    RunningScope scope(running_);

    switch (error.statement()) {
    case Statement::dialogue_open_input:
        at(Statement::trap_close_all, [&] { slots_.close_all(); });
        console_.beep();
        console_.print("                  ===Filespec Error===", true);
        return Question::input_file;
    case Statement::dialogue_open_output:
        at(Statement::trap_close_output, [&] { slots_.close(output_slot); });
        console_.beep();
        console_.print("                ===Filespec Error===", true);
        return Question::output_file;
    case Statement::dialogue_listing:
        at(Statement::trap_close_all, [&] { slots_.close_all(); });
        console_.beep();
        console_.print("                  ===File(s) Not Found===", true);
        return Question::input_file;
    default:
        installed_ = false;  // given up: the report takes it from here
        throw error;
    }
}

}  // namespace korvane
