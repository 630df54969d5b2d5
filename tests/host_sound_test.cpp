// The host clock, the bell and the break signals.
#include "platform/host/host_sound.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/break_flag.h"
#include "platform/host/host_signals.h"

namespace korvane {
namespace {

TEST(MonotonicClock, CountsShortTicksOfTheSpedUpTimer) {
    MonotonicClock clock;
    const ShortTicks start = clock.now();
    EXPECT_GE(start, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // 100 ms is 58.26 short ticks of 1/582.6 s.
    EXPECT_GE(clock.now() - start, 58);
}

TEST(MonotonicClock, WaitUntilReturnsOnceTheTickHasCome) {
    MonotonicClock clock;
    for (const ShortTicks ahead : {ShortTicks{0}, ShortTicks{1}, ShortTicks{5}, ShortTicks{-3}}) {
        const ShortTicks target = clock.now() + ahead;
        clock.wait_until(target);
        EXPECT_GE(clock.now(), target) << ahead;
    }
}

TEST(BellSpeaker, TheHighTonesRingTheBellTheLowOneDoesNot) {
    const struct {
        int hertz;
        ShortTicks length;
        std::string rung;
    } cases[] = {{800, 128, "\a"}, {1000, 32, "\a"}, {500, 32, ""}, {800, 0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hertz);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
        BellSpeaker speaker(ends[1]);
        speaker.start_tone(c.hertz, c.length);
        char got[8];
        const ssize_t n = read(ends[0], got, sizeof got);
        EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), c.rung);
        close(ends[0]);
        close(ends[1]);
    }
}

TEST(BreakSignals, InterruptIsTheBreakKeyTermAndHangUpEndTheProgram) {
    const struct {
        int signal_number;
        bool termination;
    } cases[] = {{SIGINT, false}, {SIGTERM, true}, {SIGHUP, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal_number);
        BreakFlag flag;
        BreakSignals signals(flag);
        raise(c.signal_number);
        EXPECT_TRUE(flag.is_set());
        EXPECT_EQ(flag.termination_requested(), c.termination);
    }
}

TEST(BreakSignals, GiveThePreviousHandlingBack) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    sigaction(SIGINT, &ignore, &before);
    {
        BreakFlag flag;
        BreakSignals signals(flag);
        struct sigaction during {};
        sigaction(SIGINT, nullptr, &during);
        EXPECT_NE(during.sa_handler, SIG_IGN);
    }
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    sigaction(SIGINT, &before, nullptr);
}

}  // namespace
}  // namespace korvane
