// The reader's events written down, for tests that compare them.
#pragma once

#include <string>
#include <string_view>

#include "convert/document/wordstar_reader.h"

namespace korvane {

// The reader's events as a line of marks: text in quotes, S soft line end,
// W soft line end inside a word, H hard, T tab, P page break, +b/-b a
// style toggled (b u i s d ^ v), D/C/R a dot-command, comment or header
// line with its command's name in braces, N( ) a note.
class EventLog final : public DocumentEvents {
public:
    std::string log;
    void text(std::string_view run) override { log += "'" + std::string(run) + "'"; }
    void tab() override { log += "T"; }
    void line_end(LineEnd end) override {
        log += end == LineEnd::soft ? "S" : end == LineEnd::soft_in_word ? "W" : "H";
    }
    void page_break() override { log += "P"; }
    void style(Style style, bool on) override {
        log += on ? '+' : '-';
        log += "buisd^v"[static_cast<int>(style)];
    }
    void dot_line(DotLine kind, std::string_view command) override {
        log += kind == DotLine::command ? "D{" : kind == DotLine::comment ? "C{" : "R{";
        log += std::string(command) + "}";
    }
    void note_begin(NoteKind) override { log += "N("; }
    void note_end() override { log += ")"; }
    void page_number() override { log += "#"; }
};

}  // namespace korvane
