// The fixed parts of the word-processor targets, for their writers to put
// around the document's own text:
//
// - DOCX: [Content_Types].xml and _rels/.rels (begin_docx_package writes
//   them first, so that a reader knows the package by its first entries),
//   then word/document.xml: docx_document_head, the paragraphs
//   (docx_paragraph_start, runs <w:r> with docx run properties and
//   append_docx_run_text, </w:p>), and docx_document_tail; then the
//   notes parts (footnotes, endnotes, comments: docx_notes_head, the
//   notes, docx_notes_tail), and end_docx_package: word/styles.xml,
//   word/_rels/document.xml.rels and the document's properties;
// - ODT: mimetype (stored, first) and META-INF/manifest.xml
//   (begin_odt_package), then content.xml: odt_content_head, paragraphs
//   <text:p text:style-name="..."> (odt_paragraph_style) with spans of the
//   text styles named by odt_text_style (nested for several), and
//   odt_content_tail; then end_odt_package: styles.xml and meta.xml.
//   Every part after the body is written once the body is known, so that
//   what the body's dot commands say (the page) can go into them;
// - RTF: rtf_document_head, the document's own groups and paragraphs (each
//   \pard\plain ... \par), rtf_document_tail.
//
// Each print control of the reader (Style) has its look in every target:
// bold, underline, italics, strikeout and super-/subscript as themselves;
// double strike, which a printer made by striking each character twice,
// as bold.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/document/page_setup.h"
#include "convert/document/wordstar_reader.h"
#include "convert/document/zip_package.h"

namespace korvane {

using StyleFlags = std::bitset<style_count>;

// What the package says of the document: its title (the file's name, made
// valid text) and the program that wrote it; each left out when empty.
struct DocumentProperties {
    std::string title;
    std::string generator;
};

// A paragraph of prose, or of lines aligned in columns, set in a
// fixed-pitch font with tab stops every 8 of its characters.
enum class ParagraphKind : std::uint8_t { prose, columns };

// The page the document is set on: the paper and margins of its page
// commands, the lines of its header and footer, and the number its first
// page has (.pn), as DOCX and ODT declare them once for the document.
struct OfficeSection {
    PageTwips page;
    std::vector<RunningLine> headers;
    std::vector<RunningLine> footers;
    std::optional<int> first_page_number;
};
OfficeSection office_section(const PageSection& section);

// DOCX
inline constexpr std::string_view docx_document_part = "word/document.xml";
void begin_docx_package(ZipPackage& package);
std::string_view docx_document_head();  // up to and with <w:body>
std::string_view docx_document_tail();  // from </w:body>
// <w:p> and its properties.
std::string_view docx_paragraph_start(ParagraphKind kind, bool page_break_before);
// The parts of the notes and comments, which the body refers to by id.
enum class DocxNotes : std::uint8_t { footnotes, endnotes, comments };
std::string_view docx_notes_part(DocxNotes notes);
std::string_view docx_notes_head(DocxNotes notes);  // up to the first note of the document's
std::string_view docx_notes_tail(DocxNotes notes);
// The first id of the document's own notes (footnotes and endnotes start
// with the separators Word puts between the text and the notes).
int docx_first_note_id(DocxNotes notes);
// word/styles.xml, word/_rels/document.xml.rels, docProps/core.xml and
// docProps/app.xml.
// With `section`, also word/header1.xml and word/footer1.xml, which the
// body's <w:sectPr> (docx_section_properties) refers to; without it, the
// page of a document without page commands.
void end_docx_package(ZipPackage& package, const DocumentProperties& properties);
void end_docx_package(ZipPackage& package, const DocumentProperties& properties,
                      const OfficeSection& section);
// <w:sectPr>...</w:sectPr>: the paper, the margins, the header's and the
// footer's distances from its edges, and their parts.
std::string docx_section_properties(const OfficeSection& section);
// <w:rPr>...</w:rPr> for the styles that are on, in the order the schema
// wants them; nothing when none is.
void append_docx_run_properties(std::string& out, StyleFlags styles);

// ODT
inline constexpr std::string_view odt_content_part = "content.xml";
void begin_odt_package(ZipPackage& package);
std::string_view odt_content_head();  // up to and with <office:text>
// The same, with the first paragraph's styles where the section's page
// numbers start elsewhere than at 1 (odt_first_paragraph_style).
std::string odt_content_head(const OfficeSection& section);
std::string_view odt_content_tail();           // from </office:text>
std::string_view odt_text_style(Style style);  // a text style of styles.xml
std::string_view odt_paragraph_style(ParagraphKind kind, bool page_break_before);
// The paragraph style of a footnote's or an endnote's text.
std::string_view odt_note_style(NoteKind kind);
// styles.xml and meta.xml.
// With `section`, the page layout and the master page (header and footer)
// that styles.xml declares; the first paragraph of a document whose page
// numbers start elsewhere than at 1 takes odt_first_paragraph_style, an
// automatic style of content.xml.
void end_odt_package(ZipPackage& package, const DocumentProperties& properties);
void end_odt_package(ZipPackage& package, const DocumentProperties& properties,
                     const OfficeSection& section);
std::string odt_first_paragraph_style(ParagraphKind kind);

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
