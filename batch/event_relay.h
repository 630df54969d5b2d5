// The document reader's events carried to a thread of their own, so that
// a writer works on one part of a large document while the reader reads
// the next: the reader sends its events to an EventRelay, which records
// them in batches, and the relay's thread plays each batch into the events
// it was given. Those get every event in the order it was sent, as if the
// reader had sent it to them, on one thread at a time: the relay's until
// finish() returns, the caller's after that.
//
// A failure where the events are played (an output that cannot be
// written, say) ends the playing; the reader's next event that completes a
// batch, or finish(), throws it again on the reader's side. A relay that
// goes before finish() (the reader failed) ends its thread, what was not
// played being dropped.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

#include "convert/document/modern_writers.h"
#include "convert/document/wordstar_reader.h"

namespace korvane::batch {

class EventRelay final : public DocumentEvents {
public:
    // Starts the thread (std::system_error if it cannot be). A batch is
    // handed to it once it holds `batch` bytes.
    explicit EventRelay(DocumentEvents& events, std::size_t batch = batch_size);
    ~EventRelay() override;
    EventRelay(const EventRelay&) = delete;
    EventRelay& operator=(const EventRelay&) = delete;

    void text(std::string_view utf8) override;
    void tab() override { record(Record::tab); }
    void line_end(LineEnd end) override {
        record(Record::line_end, static_cast<std::uint8_t>(end));
    }
    void page_break() override { record(Record::page_break); }
    void style(Style style, bool on) override {
        record(on ? Record::style_on : Record::style_off, static_cast<std::uint8_t>(style));
    }
    void dot_line(DotLine kind, std::string_view command) override;
    void note_begin(NoteKind kind) override {
        record(Record::note_begin, static_cast<std::uint8_t>(kind));
    }
    void note_end() override { record(Record::note_end); }
    void page_number() override { record(Record::page_number); }

    // Waits until every event has been played; throws what failed there.
    void finish();

    // The usual batch: a writer that wants its memory for itself (the page
    // layout's pages) takes smaller ones.
    static constexpr std::size_t batch_size = std::size_t{256} << 10;

private:
    // Each event as one byte, then its argument's byte; a text as its
    // size in four bytes and its bytes; a dot line as its kind's byte,
    // then its command's size in one byte and its letters.
    enum class Record : std::uint8_t {
        text,
        tab,
        line_end,
        page_break,
        style_on,
        style_off,
        dot_line,
        note_begin,
        note_end,
        page_number,
    };

    void record(Record kind, std::uint8_t argument = 0) {
        char* to = filling_->room(2);
        to[0] = static_cast<char>(kind);
        to[1] = static_cast<char>(argument);
        filling_->claim(2);
        if (filling_->size() >= batch_) hand_over();
    }

    // Hands the batch being filled to the thread and takes an empty one.
    void hand_over();
    void play_batches();
    void play(std::string_view batch);

    DocumentEvents& events_;
    std::size_t batch_;
    std::array<ByteBlock, 4> batches_;
    ByteBlock* filling_;  // the reader's
    std::mutex mutex_;
    std::condition_variable changed_;
    // Under mutex_.
    std::deque<ByteBlock*> full_;
    std::deque<ByteBlock*> empty_;
    bool no_more_ = false;        // finish(): full_ is all there is
    bool stop_ = false;           // the relay goes: play nothing more
    std::exception_ptr failure_;  // of the playing, which it ended
    std::thread thread_;
};

}  // namespace korvane::batch
