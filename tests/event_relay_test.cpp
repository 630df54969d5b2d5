// The relay that carries the document reader's events to a thread of
// their own: the events arrive as they were sent, texts longer than a
// batch among them; a conversion through it gives what one without gives;
// a failure where the events are played reaches the reader's side, and a
// relay that goes before the end stops its thread.
#include "batch/event_relay.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/modern_rig.h"

namespace korvane::batch {
namespace {

// Every event written down, one line each; the thread it came on checked.
class EventLog final : public DocumentEvents {
public:
    void text(std::string_view utf8) override { add("text " + std::string(utf8)); }
    void tab() override { add("tab"); }
    void line_end(LineEnd end) override {
        add("line_end " + std::to_string(static_cast<int>(end)));
    }
    void page_break() override { add("page_break"); }
    void style(Style style, bool on) override {
        add("style " + std::to_string(static_cast<int>(style)) + (on ? " on" : " off"));
    }
    void dot_line(DotLine kind, std::string_view command) override {
        add("dot_line " + std::to_string(static_cast<int>(kind)) + " ." + std::string(command));
    }
    void note_begin(NoteKind kind) override {
        add("note_begin " + std::to_string(static_cast<int>(kind)));
    }
    void note_end() override { add("note_end"); }
    void page_number() override { add("page_number"); }

    std::string log;
    std::vector<std::thread::id> threads;

private:
    void add(const std::string& line) {
        log += line + "\n";
        if (threads.empty() || threads.back() != std::this_thread::get_id()) {
            threads.push_back(std::this_thread::get_id());
        }
    }
};

// Sends a random sequence of events, the same for the same seed.
void send_events(DocumentEvents& events, unsigned seed, int count) {
    std::mt19937 random(seed);
    for (int i = 0; i < count; ++i) {
        switch (random() % 10) {
        case 0: {
            // Now and then a text longer than a whole batch.
            const std::size_t size =
                random() % 50 == 0 ? EventRelay::batch_size + random() % 999 : random() % 300;
            events.text(std::string(size, static_cast<char>('a' + random() % 26)));
            break;
        }
        case 1: events.tab(); break;
        case 2: events.line_end(static_cast<LineEnd>(random() % 3)); break;
        case 3: events.page_break(); break;
        case 4: events.style(static_cast<Style>(random() % style_count), random() % 2 == 0); break;
        case 5: {
            // The command's name, "" for "..", as the reader gives it.
            static constexpr std::string_view commands[] = {"", "pl", "he", "f5", "ig", "pa"};
            events.dot_line(static_cast<DotLine>(random() % 3), commands[random() % 6]);
            break;
        }
        case 6: events.note_begin(static_cast<NoteKind>(random() % 4)); break;
        case 7: events.note_end(); break;
        case 8: events.page_number(); break;
        default: events.text("x"); break;
        }
    }
}

TEST(EventRelay, EveryEventArrivesAsItWasSentOnTheRelaysThread) {
    // The usual batches, and batches of a few events each (handed over all
    // the time).
    for (const std::size_t batch : {EventRelay::batch_size, std::size_t{16}}) {
        for (const int count : {0, 1, 10, 5000, 60000}) {
            SCOPED_TRACE(std::to_string(batch) + " bytes a batch, " + std::to_string(count));
            EventLog direct;
            send_events(direct, 7, count);
            EventLog relayed;
            {
                EventRelay relay(relayed, batch);
                send_events(relay, 7, count);
                relay.finish();
            }
            EXPECT_EQ(relayed.log, direct.log);
            for (const std::thread::id id : relayed.threads) {
                EXPECT_NE(id, std::this_thread::get_id());
            }
        }
    }
}

TEST(EventRelay, AConversionThroughItGivesWhatOneWithoutItGives) {
    std::string big = ws::header();
    for (int i = 0; i < 20000; ++i) {
        big +=
            "Word \x02"
            "bold\x02 and \x13under\x13 x" +
            std::string(i % 7 == 0 ? "    " : " ") + "y\x8D\n";
        if (i % 100 == 0) big += ws::note(3, "a note\x8D\nof two lines") + "\r\n\r\n";
        if (i % 333 == 0) big += "col\tumn    two\r\nrow\tone    x\r\n";
    }
    for (const ModernTarget target :
         {ModernTarget::text, ModernTarget::markdown, ModernTarget::html}) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(target)) + (keep ? " keeping" : ""));
            const ModernOptions options = modern_options(target, keep, false, keep);
            const std::string direct = convert_modern_with(big, options, 4096).output;
            PieceSource source(big, 4096);
            StringSink sink;
            ModernMemory memory;
            ModernConversion conversion(sink, options, memory);
            EventRelay relay(conversion.events());
            read_document(source, relay, conversion.wanted(), options.upper_half, &memory.reader);
            relay.finish();
            conversion.finish();
            EXPECT_EQ(sink.text, direct);
        }
    }
}

// Fails at its k-th text.
class FailingEvents final : public DocumentEvents {
public:
    explicit FailingEvents(int k) : left_(k) {}
    void text(std::string_view) override {
        if (--left_ == 0) throw std::runtime_error("the output is full");
    }
    void tab() override {}
    void line_end(LineEnd) override {}
    void page_break() override {}
    void style(Style, bool) override {}
    void dot_line(DotLine, std::string_view) override {}
    void note_begin(NoteKind) override {}
    void note_end() override {}

private:
    int left_;
};

TEST(EventRelay, AFailureWhereTheEventsArePlayedStopsTheSender) {
    for (const int k : {1, 2, 1000}) {
        SCOPED_TRACE(k);
        FailingEvents failing(k);
        EventRelay relay(failing);
        // The sender hears of it within the batches in flight, or at the end.
        bool thrown = false;
        try {
            for (int i = 0; i < 1000000; ++i) relay.text(std::string(100, 'x'));
            relay.finish();
        } catch (const std::runtime_error& e) {
            thrown = true;
            EXPECT_STREQ(e.what(), "the output is full");
        }
        EXPECT_TRUE(thrown);
    }
}

TEST(EventRelay, ARelayThatGoesBeforeTheEndStopsItsThread) {
    EventLog log;
    {
        EventRelay relay(log);
        send_events(relay, 3, 100000);
        // No finish(): the reader failed.
    }
    // What was played is a beginning of what was sent.
    EventLog sent;
    send_events(sent, 3, 100000);
    EXPECT_EQ(sent.log.substr(0, log.log.size()), log.log);
}

}  // namespace
}  // namespace korvane::batch
