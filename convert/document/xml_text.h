// Text and attribute values of the XML parts of the word-processor targets
// (DOCX's word/document.xml, ODT's content.xml), made safe to write
// between our own tags: whatever bytes come in, what comes out is
// well-formed XML 1.0 character data that reads back as the text.
//
// - & < > are escaped always; in attribute values " and ' too, and tab,
//   line feed and carriage return as character references (a parser
//   would turn them into spaces there); in text a carriage return is a
//   character reference too (a parser would turn it into a line feed);
// - a byte sequence that is not UTF-8, a control character (see
//   text_character in convert/document/unicode_text.h) and U+FFFE/U+FFFF become
//   U+FFFD: XML 1.0 forbids the C0 controls, and the others mean nothing
//   in a document. The reader's text holds none of these; this is the
//   writers' guarantee all the same.
//
// The run writers go one step further and put the characters that word
// processors keep as elements, not as text, into those elements.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

void append_xml_text(std::string& out, std::string_view utf8);
void append_xml_attribute(std::string& out, std::string_view utf8);

// DOCX: the text of one run (inside <w:r>, after its <w:rPr>): <w:t>
// elements, with xml:space="preserve" where the text starts or ends with a
// space or holds two in a row (else Word drops or joins them), a tab as
// <w:tab/>, a line feed, a carriage return or the pair as <w:br/>.
void append_docx_run_text(std::string& out, std::string_view utf8);

// ODT collapses white space: a space that starts a paragraph or follows
// another space, even in another element, is dropped. OdtText keeps a
// paragraph's state across the runs written into it: a space goes out as
// it is only after a character, every other one as <text:s/> or
// <text:s text:c="N"/>; a tab is <text:tab/>, a line feed, a carriage
// return or the pair <text:line-break/>.
class OdtText {
public:
    // A new paragraph (or heading, or note body) starts.
    void begin_paragraph() { after_character_ = false; }
    // Writes `utf8` as the paragraph's next text, inside whatever spans
    // the caller has open.
    void append(std::string& out, std::string_view utf8);

private:
    bool after_character_ = false;
};

}  // namespace korvane
