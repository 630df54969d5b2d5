// The common part of the writers of the modern targets. ModernWriter takes
// the reader's events and decides what the targets share:
//
// - dot-command lines are left out with their line ends; comment lines
//   (".." and ".ig") and comment and annotation notes too, unless they are
//   kept, then marked as comments where they stand; header and footer
//   lines too, unless they are kept, then each a paragraph of its own
//   where it is set;
// - a soft return joins two lines with one space (none after a soft
//   hyphen); a hard return ends a line; an empty line ends a paragraph. A
//   line end or a paragraph end is written only when more text follows,
//   so no paragraph ends in a line break and no document in empty lines;
// - the styles in force are opened just before the next character (after
//   the spaces before it) and closed just after the last one (before the
//   spaces after it), inner ones first, and all of them at the end of each
//   line, paragraph, note and comment; a style still toggled on opens
//   again on the next line;
// - footnotes and endnotes are numbered 1, 2, ... in the order of their
//   references; their text is written to a store and follows the body.
//
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "convert/document/column_lines.h"
#include "convert/document/document_conversion.h"
#include "convert/document/text_scan.h"

namespace korvane {

inline constexpr std::size_t flush_size = std::size_t{256} << 10;

using StyleSet = std::uint8_t;

constexpr StyleSet bit(Style style) {
    return static_cast<StyleSet>(1u << static_cast<int>(style));
}

// Double strike, which a printer made by striking each character twice,
// shown as bold.
constexpr StyleSet double_strike_as_bold(StyleSet set) {
    if (set & bit(Style::double_strike)) set |= bit(Style::bold);
    return static_cast<StyleSet>(set & ~bit(Style::double_strike));
}

// Appends `text` to `out` with the bytes that `Set` scans for replaced
// (see ByteSet::copy_replacing).
template <class Set, std::size_t Longest, class Replacement>
void append_replacing(ByteBlock& out, std::string_view text, bool fold_spaces, bool space_before,
                      const Replacement& replacement) {
    char* to = out.room(Set::template room_for<Longest>(text.size()));
    out.claim(
        Set::template copy_replacing<Longest>(text, fold_spaces, space_before, to, replacement));
}

// Notes waiting for the end of the document: in memory up to a point,
// then in a temporary file, so that no number of notes grows the memory.
// The buffer is the store's own, or lent (and cleared); a std::string or
// a ByteBlock.
template <class Buffer>
class BasicNoteStore {
public:
    BasicNoteStore() : buffer_(own_) {}
    explicit BasicNoteStore(Buffer& lent) : buffer_(lent) { buffer_.clear(); }
    ~BasicNoteStore() {
        if (file_ != nullptr) std::fclose(file_);
    }
    BasicNoteStore(const BasicNoteStore&) = delete;
    BasicNoteStore& operator=(const BasicNoteStore&) = delete;

    Buffer& buffer() { return buffer_; }

    bool empty() const { return buffer_.empty() && file_ == nullptr; }

    // Moves the buffer to the file once it is large.
    void spill_if_large() {
        if (buffer_.size() < spill_size) return;
        if (file_ == nullptr) {
            file_ = std::tmpfile();
            if (file_ == nullptr)
                throw std::runtime_error("cannot make a temporary file for notes");
        }
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            throw std::runtime_error("cannot write the temporary file for notes");
        }
        buffer_.clear();
    }

    void copy_to(ByteSink& sink) {
        if (file_ != nullptr) {
            std::rewind(file_);
            std::array<char, 1 << 16> chunk;
            for (;;) {
                const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file_);
                if (n == 0) break;
                sink.write({chunk.data(), n});
            }
            if (std::ferror(file_))
                throw std::runtime_error("cannot read the temporary file for notes");
        }
        sink.write({buffer_.data(), buffer_.size()});
        buffer_.clear();
    }

private:
    static constexpr std::size_t spill_size = std::size_t{1} << 20;
    Buffer own_;  // when none is lent
    Buffer& buffer_;
    std::FILE* file_ = nullptr;
};

using NoteStore = BasicNoteStore<std::string>;

class ModernWriter : public DocumentEvents {
public:
    // `memory`, if not null, lends the writer its buffers.
    ModernWriter(ByteSink& sink, const ModernOptions& options, ModernMemory* memory = nullptr)
        : sink_(sink),
          options_(options),
          own_memory_(memory == nullptr ? std::make_unique<ModernMemory>() : nullptr),
          memory_(memory != nullptr ? *memory : *own_memory_),
          main_(memory_.body),
          spaced_(memory_.spaced),
          notes_(memory_.notes) {
        main_.clear();
        main_.reserve(flush_size + 4096);
        out_ = &main_;
    }

    void start() { begin_document(); }

    void finish() {
        if (note_ != Note::none) note_end();
        if (dot_ != Dot::none) line_end(LineEnd::hard);
        end_paragraph_if_open();
        if (!notes_.empty()) {
            notes_begin();
            flush_main();
            notes_.copy_to(sink_);
            notes_end();
        }
        end_document();
        flush_main();
    }

    // ---- the reader's events

    void text(std::string_view run) override {
        if (dropping()) return;
        if (dot_ == Dot::comment) {
            if (!flow_.line_has_text) {
                settle(flow_);
                write_held_spaces();
                comment_begin();
                flow_.line_has_text = true;
            }
            write_text(run);
            return;
        }
        if (dot_ == Dot::header && !flow_.line_has_text && flow_.in_paragraph) {
            // A header's text is a paragraph of its own.
            flow_.pending = Pending::paragraph;
        }
        content(run);
    }

    void tab() override {
        if (dropping()) return;
        if (dot_ == Dot::comment || dot_ == Dot::header) {
            text(" ");
            return;
        }
        settle(flow_);
        sync_styles(true);
        write_held_spaces();
        write_tab();
        flow_.line_has_text = true;
    }

    void line_end(LineEnd end) override {
        if (note_ == Note::dropped) return;
        if (dot_ != Dot::none) {
            if (dot_ == Dot::comment && flow_.line_has_text) {
                comment_end();
                flow_.pending = Pending::line_break;
            }
            if (dot_ == Dot::header) {
                flow_.wanted = header_saved_wanted_;
                if (flow_.line_has_text) {
                    flow_.pending = Pending::paragraph;
                    flow_.blank_lines = 0;
                    flow_.held_spaces = 0;
                }
            }
            dot_ = Dot::none;
            flow_.line_has_text = false;
            return;
        }
        flow_.held_spaces = 0;
        if (note_ != Note::none) {
            // A note is one paragraph: its lines join.
            if (flow_.line_has_text) flow_.pending = joined(end);
            flow_.line_has_text = false;
            return;
        }
        if (end != LineEnd::hard) {
            if (flow_.line_has_text) {
                flow_.pending = joined(end);
                line_joined();
            }
        } else if (flow_.line_has_text) {
            flow_.pending = Pending::line_break;
        } else if (flow_.in_paragraph) {
            flow_.pending = Pending::paragraph;
            ++flow_.blank_lines;
        }
        flow_.line_has_text = false;
    }

    void page_break() override {
        if (dropping() || note_ != Note::none) return;
        end_paragraph_if_open();
        write_page_break();
    }

    void style(Style style, bool on) override {
        if (dropping()) return;
        if (on) {
            flow_.wanted = static_cast<StyleSet>(flow_.wanted | bit(style));
        } else {
            flow_.wanted = static_cast<StyleSet>(flow_.wanted & ~bit(style));
        }
    }

    void dot_line(DotLine kind, std::string_view) override {
        if (dropping()) return;
        if (kind == DotLine::comment && options_.keep_comments) {
            dot_ = Dot::comment;
        } else if (kind == DotLine::header && options_.keep_headers && note_ == Note::none) {
            dot_ = Dot::header;
        } else {
            dot_ = Dot::dropped;
        }
        if (dot_ == Dot::comment) {
            // The comment stands on a line of its own.
            sync_styles_to(0);
            flow_.line_has_text = false;
        }
        if (dot_ == Dot::header) {
            // Without the styles of the text around it.
            header_saved_wanted_ = flow_.wanted;
            flow_.wanted = 0;
            flow_.line_has_text = false;
        }
    }

    void note_begin(NoteKind kind) override {
        if (note_ != Note::none) return;
        const bool numbered = kind == NoteKind::footnote || kind == NoteKind::endnote;
        // A note in a dot-command line goes with the line.
        if (dot_ != Dot::none || (!numbered && !options_.keep_comments)) {
            note_ = Note::dropped;
            return;
        }
        settle(flow_);
        sync_styles(true);
        write_held_spaces();
        flow_.line_has_text = true;
        saved_ = flow_;
        flow_ = Flow{};
        flow_.in_paragraph = true;
        if (numbered) {
            note_ = Note::numbered;
            note_number_ = ++notes_written_;
            note_kind_ = kind;
            write_note_reference(note_number_);
            if (!notes_in_place()) out_ = &notes_.buffer();
            note_text_begin(note_number_);
        } else {
            note_ = Note::comment;
            comment_begin();
        }
    }

    void note_end() override {
        const Note note = note_;
        note_ = Note::none;
        if (note == Note::none || note == Note::dropped) return;
        // A dot line inside the note ends with it.
        if (dot_ == Dot::comment && flow_.line_has_text) comment_end();
        dot_ = Dot::none;
        sync_styles_to(0);
        if (note == Note::numbered) {
            note_text_end(note_number_);
            out_ = &main_;
            if (!notes_in_place()) notes_.spill_if_large();
        } else {
            comment_end();
        }
        flow_ = saved_;
    }

protected:
    // ---- what each target says

    virtual void begin_document() {}
    virtual void end_document() {}
    virtual void begin_paragraph() {}
    virtual void end_paragraph() = 0;
    virtual void paragraph_gap(int blank_lines) = 0;
    virtual void line_break() = 0;
    virtual void write_page_break() = 0;
    virtual void write_text(std::string_view text) = 0;  // characters and spaces
    virtual void write_tab() = 0;
    virtual StyleSet shown(StyleSet wanted) const = 0;  // the styles this target can show
    virtual void open_style(Style) {}
    virtual void close_style(Style) {}
    virtual void write_note_reference(int number) = 0;
    virtual void note_text_begin(int number) = 0;
    virtual void note_text_end(int number) = 0;
    virtual void notes_begin() {}
    virtual void notes_end() {}
    virtual void comment_begin() = 0;
    virtual void comment_end() = 0;
    // A soft return ends a line of the body that has text: WordStar wrapped it.
    virtual void line_joined() {}
    // Whether write_text() of a text's pieces, one after the other, writes
    // what write_text() of the whole text writes: then the spaces held
    // before a text go with it in one piece.
    virtual bool pieces_written_as_whole() const { return false; }
    // A target that writes each numbered note's text where its reference
    // is (inside the reference, or into a part of its own) keeps the
    // body's output for it: no note goes to the store.
    virtual bool notes_in_place() const { return false; }

    // The numbered note being written: a footnote or an endnote.
    NoteKind note_kind() const { return note_kind_; }
    // Hands what the body has written so far to the sink.
    void flush() { flush_main(); }

    void put(std::string_view bytes) {
        out_->append(bytes);
        flush_if_full();
    }
    void put(char c) { out_->push_back(c); }
    // The same as put() of each piece of `text` with the bytes that `Set`
    // scans for replaced.
    template <class Set, std::size_t Longest, class Replacement>
    void put_replacing(std::string_view text, bool fold_spaces, bool space_before,
                       const Replacement& replacement) {
        // The body is written out first if it has no room for the most this takes.
        const std::size_t most = Set::template room_for<Longest>(text.size());
        if (out_ == &main_ && most >= main_.capacity() - main_.size()) flush_main();
        append_replacing<Set, Longest>(*out_, text, fold_spaces, space_before, replacement);
        flush_if_full();
    }
    // What has been written where the text goes now (the body's bytes
    // since the last flush, or the note store's buffer).
    std::string_view written() const { return out_->view(); }

    const ModernOptions& options() const { return options_; }
    // The memory that the writer's buffers are in, for those of a target.
    ModernMemory& memory() { return memory_; }

private:
    enum class Pending : std::uint8_t { none, nothing, space, line_break, paragraph };
    enum class Dot : std::uint8_t { none, dropped, comment, header };
    enum class Note : std::uint8_t { none, dropped, numbered, comment };

    // Where one flow of text (the body, or one note or comment) stands.
    struct Flow {
        StyleSet wanted = 0;                    // toggled on, as the reader says
        std::array<Style, style_count> open{};  // opened, outermost first
        int open_count = 0;
        bool in_paragraph = false;
        bool line_has_text = false;  // of the line being read
        Pending pending = Pending::none;
        int blank_lines = 0;
        std::size_t held_spaces = 0;  // after the last character, not yet written
    };

    bool dropping() const { return note_ == Note::dropped || dot_ == Dot::dropped; }

    // What a line end that joins two lines leaves for the next text: the
    // space of the join, if it has one (join_spaces).
    static Pending joined(LineEnd end) {
        return join_spaces(end) > 0 ? Pending::space : Pending::nothing;
    }

    void content(std::string_view run) {
        std::size_t lead = 0;
        while (lead < run.size() && run[lead] == ' ') ++lead;
        if (lead == run.size()) {
            // Spaces alone (before a note's reference, say) wait for what
            // follows; a line that ends with nothing after them is empty.
            flow_.held_spaces += lead;
            return;
        }
        std::size_t trail = 0;
        while (run[run.size() - 1 - trail] == ' ') ++trail;
        settle(flow_);
        if (flow_.wanted == 0 && flow_.open_count == 0) {
            // No style to open or close: the run goes as it is, but for
            // the spaces at its end, which wait for what follows.
            write_after_held_spaces(run.substr(0, run.size() - trail));
        } else {
            sync_styles(true);
            flow_.held_spaces += lead;
            const std::string_view characters = run.substr(lead, run.size() - lead - trail);
            if (styles_to_open()) {
                write_held_spaces();
                sync_styles(false);
                write_text(characters);
            } else {
                write_after_held_spaces(characters);
            }
        }
        flow_.held_spaces = trail;
        flow_.line_has_text = true;
    }

    // write_held_spaces(), then write_text(text): in one piece where the
    // target writes a text in pieces as it writes it whole.
    void write_after_held_spaces(std::string_view text) {
        if (flow_.held_spaces == 0 || !pieces_written_as_whole()) {
            write_held_spaces();
            write_text(text);
            return;
        }
        spaced_.clear();
        char* to = spaced_.room(flow_.held_spaces + text.size());
        std::memset(to, ' ', flow_.held_spaces);
        std::memcpy(to + flow_.held_spaces, text.data(), text.size());
        spaced_.claim(flow_.held_spaces + text.size());
        flow_.held_spaces = 0;
        write_text(spaced_.view());
    }

    void write_held_spaces() {
        static constexpr std::string_view spaces = "                                ";
        while (flow_.held_spaces > 0) {
            const std::size_t n = std::min(flow_.held_spaces, spaces.size());
            flow_.held_spaces -= n;
            write_text(spaces.substr(0, n));
        }
    }

    // What the last line end left to do, now that more text follows.
    void settle(Flow& flow) {
        const Pending pending = flow.pending;
        flow.pending = Pending::none;
        // The space of a soft return waits like any space after a word, so
        // that a style ending there closes before it.
        if (pending == Pending::space) ++flow.held_spaces;
        if (note_ != Note::none) return;
        if (!flow.in_paragraph || pending == Pending::paragraph) {
            if (flow.in_paragraph) {
                sync_styles_to(0);
                end_paragraph();
                paragraph_gap(flow.blank_lines);
            }
            flow.blank_lines = 0;
            flow.in_paragraph = true;
            begin_paragraph();
            return;
        }
        if (pending == Pending::line_break) {
            // Markdown cannot close a style at the start of a line.
            sync_styles_to(0);
            line_break();
        }
    }

    void end_paragraph_if_open() {
        sync_styles_to(0);
        if (flow_.in_paragraph) end_paragraph();
        flow_.in_paragraph = false;
        flow_.pending = Pending::none;
        flow_.blank_lines = 0;
        flow_.held_spaces = 0;
    }

    // closers_only: close what is no longer wanted, open nothing yet.
    void sync_styles(bool closers_only) {
        const StyleSet target = shown(flow_.wanted);
        int keep = 0;
        while (keep < flow_.open_count && (target & bit(flow_.open[keep])) != 0) ++keep;
        while (flow_.open_count > keep) close_style(flow_.open[--flow_.open_count]);
        if (closers_only) return;
        for (int s = 0; s < style_count; ++s) {
            const auto style = static_cast<Style>(s);
            if ((target & bit(style)) == 0) continue;
            bool is_open = false;
            for (int i = 0; i < flow_.open_count; ++i) is_open = is_open || flow_.open[i] == style;
            if (is_open) continue;
            open_style(style);
            flow_.open[flow_.open_count++] = style;
        }
    }

    // Whether sync_styles(false) would open a style, after
    // sync_styles(true) has closed those no longer wanted.
    bool styles_to_open() const {
        StyleSet open = 0;
        for (int i = 0; i < flow_.open_count; ++i) open |= bit(flow_.open[i]);
        return shown(flow_.wanted) != open;
    }

    void sync_styles_to(StyleSet none_wanted) {
        const StyleSet wanted = flow_.wanted;
        flow_.wanted = none_wanted;
        sync_styles(true);
        flow_.wanted = wanted;
    }

    void flush_if_full() {
        if (out_ == &main_ && main_.size() >= flush_size) flush_main();
    }

    void flush_main() {
        if (main_.empty()) return;
        sink_.take(main_);
        main_.reserve(flush_size + 4096);
    }

    ByteSink& sink_;
    const ModernOptions& options_;
    std::unique_ptr<ModernMemory> own_memory_;  // when none is lent
    ModernMemory& memory_;
    ByteBlock& main_;
    ByteBlock& spaced_;  // held spaces and the text after them, written as one
    ByteBlock* out_;
    BasicNoteStore<ByteBlock> notes_;
    Flow flow_;
    Flow saved_;
    Dot dot_ = Dot::none;
    StyleSet header_saved_wanted_ = 0;  // the text's styles, while a header line is read
    Note note_ = Note::none;
    int notes_written_ = 0;
    int note_number_ = 0;
    NoteKind note_kind_ = NoteKind::footnote;
};

}  // namespace korvane
