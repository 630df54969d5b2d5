// The fixed parts of the word-processor targets, for their writers to put
// around the document's own text:
//
// - DOCX: [Content_Types].xml, _rels/.rels, word/_rels/document.xml.rels
//   and word/styles.xml (begin_docx_package writes them), then
//   word/document.xml: docx_document_head, the paragraphs (<w:p>, runs
//   <w:r> with docx run properties and append_docx_run_text), and
//   docx_document_tail;
// - ODT: mimetype (stored, first), META-INF/manifest.xml and styles.xml
//   (begin_odt_package), then content.xml: odt_content_head, paragraphs
//   <text:p text:style-name="Standard"> with spans of the text styles
//   named by odt_text_style (nested for several), and odt_content_tail;
// - RTF: rtf_document_head, the document's own groups and paragraphs (each
//   \pard\plain ... \par), rtf_document_tail.
//
// Each print control of the reader (Style) has its look in every target:
// bold, underline, italics, strikeout and super-/subscript as themselves;
// double strike, which a printer made by striking each character twice,
// as bold.
#pragma once

#include <bitset>
#include <string>
#include <string_view>

#include "convert/wordstar_reader.h"
#include "convert/zip_package.h"

namespace korvane {

using StyleFlags = std::bitset<style_count>;

// DOCX
inline constexpr std::string_view docx_document_part = "word/document.xml";
void begin_docx_package(ZipPackage& package);
std::string_view docx_document_head();  // up to and with <w:body>
std::string_view docx_document_tail();  // from </w:body>
// <w:rPr>...</w:rPr> for the styles that are on, in the order the schema
// wants them; nothing when none is.
void append_docx_run_properties(std::string& out, StyleFlags styles);

// ODT
inline constexpr std::string_view odt_content_part = "content.xml";
void begin_odt_package(ZipPackage& package);
std::string_view odt_content_head();           // up to and with <office:text>
std::string_view odt_content_tail();           // from </office:text>
std::string_view odt_text_style(Style style);  // a text style of styles.xml

// RTF
// The header up to the font table: font 0 the body's serif, font
// rtf_fixed_pitch_font Courier New for lines set in columns (10 to the
// inch at 12 points, as WordStar's columns are).
std::string_view rtf_document_head();
inline constexpr int rtf_fixed_pitch_font = 1;
std::string_view rtf_document_tail();
// The control word that turns `style` on or off, and its parameter where
// it has one (\b and \b0).
struct RtfControl {
    std::string_view word;
    std::optional<int> parameter;
};
RtfControl rtf_style_control(Style style, bool on);

}  // namespace korvane
