// RTF as the RTF target writes it: 7-bit ASCII throughout, whatever the
// text. RtfText writes control words, groups and text into a string and
// keeps the one rule that joins them: a control word ends at the first
// character that is not a letter, so a letter or digit after it (or a
// space or hyphen, which it would take as its delimiter or the sign of a
// parameter) needs a space between; the space is written only then.
//
// Text:
// - \ { } are escaped as \\ \{ \};
// - a character beyond ASCII is \uN? with N its UTF-16 code unit as a
//   signed 16-bit number (U+00E9 is \u233?, U+FFFD is \u-3?) and "?" the
//   fallback that readers without Unicode show (\uc1, which the document
//   head sets); beyond U+FFFF it is its two surrogates, \uN?\uN?;
// - a tab is \tab, a line feed, a carriage return or the pair \line;
// - a space that follows a space of the text (not a control word's
//   delimiter) is \'20: LibreOffice reads two spaces in a row as a narrow
//   space (U+2006) and a space, and the code as the space it is;
// - a byte sequence that is not UTF-8 and a control character become
//   U+FFFD, as in the XML targets (convert/document/unicode_text.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

class RtfText {
public:
    // \word or \wordN; `word` is letters only.
    void control(std::string& out, std::string_view word, std::optional<int> parameter = {});
    void open_group(std::string& out);
    // {\*\word: a group that a reader which does not know `word` skips.
    void open_destination(std::string& out, std::string_view word);
    void close_group(std::string& out);
    void text(std::string& out, std::string_view utf8);

private:
    void delimit_before(std::string& out, char next);
    bool after_control_word_ = false;  // a control word was the last thing written
    bool after_space_ = false;         // so was a space of the text
};

}  // namespace korvane
