#include "batch/event_relay.h"

#include <cstring>

#include "platform/host/background_transfer.h"

namespace korvane::batch {

EventRelay::EventRelay(DocumentEvents& events, std::size_t batch) : events_(events), batch_(batch) {
    filling_ = &batches_[0];
    for (std::size_t i = 1; i < batches_.size(); ++i) empty_.push_back(&batches_[i]);
    thread_ = thread_without_signals([this] { play_batches(); });
}

EventRelay::~EventRelay() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();  // the batch being played is played to its end
}

void EventRelay::text(std::string_view utf8) {
    const std::size_t size = utf8.size();
    char* to = filling_->room(1 + sizeof size + size);
    to[0] = static_cast<char>(Record::text);
    std::memcpy(to + 1, &size, sizeof size);
    if (size != 0) std::memcpy(to + 1 + sizeof size, utf8.data(), size);
    filling_->claim(1 + sizeof size + size);
    if (filling_->size() >= batch_) hand_over();
}

void EventRelay::dot_line(DotLine kind, std::string_view command) {
    // A command's name is a few letters (the reader's longest is 255).
    const std::string_view name = command.substr(0, 255);
    char* to = filling_->room(3 + name.size());
    to[0] = static_cast<char>(Record::dot_line);
    to[1] = static_cast<char>(kind);
    to[2] = static_cast<char>(name.size());
    // An empty name (a comment line) may have no bytes behind it at all.
    if (!name.empty()) std::memcpy(to + 3, name.data(), name.size());
    filling_->claim(3 + name.size());
    if (filling_->size() >= batch_) hand_over();
}

void EventRelay::hand_over() {
    std::unique_lock lock(mutex_);
    full_.push_back(filling_);
    filling_ = nullptr;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !empty_.empty() || failure_; });
    // After a failure the thread holds at most the batch it failed in: the
    // reader still has one to fill, whatever it sends before it hears.
    std::deque<ByteBlock*>& from = empty_.empty() ? full_ : empty_;
    filling_ = from.front();
    from.pop_front();
    filling_->clear();
    if (failure_) std::rethrow_exception(failure_);
}

void EventRelay::finish() {
    {
        std::lock_guard lock(mutex_);
        if (filling_ != nullptr && !filling_->empty()) full_.push_back(filling_);
        filling_ = nullptr;
        no_more_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
}

void EventRelay::play_batches() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || no_more_ || !full_.empty(); });
        if (stop_ || full_.empty()) return;
        ByteBlock* batch = full_.front();
        full_.pop_front();
        lock.unlock();
        try {
            play(batch->view());
        } catch (...) {
            lock.lock();
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        batch->clear();
        lock.lock();
        empty_.push_back(batch);
        changed_.notify_all();
    }
}

void EventRelay::play(std::string_view batch) {
    for (std::size_t at = 0; at < batch.size();) {
        const auto kind = static_cast<Record>(batch[at]);
        if (kind == Record::text) {
            std::size_t size = 0;
            std::memcpy(&size, batch.data() + at + 1, sizeof size);
            events_.text(batch.substr(at + 1 + sizeof size, size));
            at += 1 + sizeof size + size;
            continue;
        }
        const auto argument = static_cast<std::uint8_t>(batch[at + 1]);
        at += 2;
        if (kind == Record::dot_line) {
            const auto size = static_cast<std::uint8_t>(batch[at]);
            events_.dot_line(static_cast<DotLine>(argument), batch.substr(at + 1, size));
            at += 1 + std::size_t{size};
            continue;
        }
        switch (kind) {
        case Record::text: break;
        case Record::tab: events_.tab(); break;
        case Record::line_end: events_.line_end(static_cast<LineEnd>(argument)); break;
        case Record::page_break: events_.page_break(); break;
        case Record::style_on: events_.style(static_cast<Style>(argument), true); break;
        case Record::style_off: events_.style(static_cast<Style>(argument), false); break;
        case Record::dot_line: break;
        case Record::note_begin: events_.note_begin(static_cast<NoteKind>(argument)); break;
        case Record::note_end: events_.note_end(); break;
        case Record::page_number: events_.page_number(); break;
        }
    }
}

}  // namespace korvane::batch
