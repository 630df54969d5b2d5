#include "platform/host/terminal_video.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace korvane {
namespace {

// Standard input and output on a fresh pseudo-terminal for one test, and
// TERM as given (unset for nothing); both put back at the end.
class OnAPseudoTerminal {
public:
    explicit OnAPseudoTerminal(const std::optional<std::string>& term) {
        if (const char* old = std::getenv("TERM")) old_term_ = old;
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) throw std::runtime_error("no pseudo-terminal");
        saved_in_ = ::dup(STDIN_FILENO);
        saved_out_ = ::dup(STDOUT_FILENO);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::close(slave);
        if (term) {
            ::setenv("TERM", term->c_str(), 1);
        } else {
            ::unsetenv("TERM");
        }
    }
    ~OnAPseudoTerminal() {
        ::dup2(saved_in_, STDIN_FILENO);
        ::dup2(saved_out_, STDOUT_FILENO);
        ::close(saved_in_);
        ::close(saved_out_);
        ::close(master_);
        if (old_term_) {
            ::setenv("TERM", old_term_->c_str(), 1);
        } else {
            ::unsetenv("TERM");
        }
    }
    OnAPseudoTerminal(const OnAPseudoTerminal&) = delete;
    OnAPseudoTerminal& operator=(const OnAPseudoTerminal&) = delete;

private:
    std::optional<std::string> old_term_;
    int master_ = -1;
    int saved_in_ = -1;
    int saved_out_ = -1;
};

// The terminal library is left as it was found, so the sanitizers' leak
// check at the end of the test's process sees nothing of it.
TEST(TerminalStart, AnUnknownOrMissingTerminalTypeIsRefusedAndLeavesNothingBehind) {
    for (const std::optional<std::string>& term :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{"no-such-terminal"}}) {
        SCOPED_TRACE(term ? "TERM=" + *term : "TERM unset");
        if (::access("/dev/ptmx", R_OK | W_OK) != 0) GTEST_SKIP() << "no pseudo-terminals here";
        OnAPseudoTerminal pty(term);
        try {
            TerminalVideo video;
            ADD_FAILURE() << "the terminal was taken";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "the terminal type (TERM) is unknown or cannot address the cursor");
        }
    }
}

}  // namespace
}  // namespace korvane
