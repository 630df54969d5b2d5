// The fixed parts, written out once. They declare only what the writers
// use: the document itself, its styles (a 12-point serif as the default,
// a paragraph style for prose and one for columns, 10-point fixed-pitch
// with a tab stop every 8 characters, the notes' own, and in ODT a text
// style for each print control), its notes and comments, its properties,
// and the relationships and manifest entries that tie them together.
#include "convert/document/office_parts.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "convert/document/column_lines.h"
#include "convert/document/xml_text.h"

namespace korvane {

namespace {

constexpr std::string_view xml_declaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// A part of the package, or its beginning: the declaration, then `body`.
std::string xml_part(std::string_view body) {
    std::string part(xml_declaration);
    part += body;
    return part;
}

// <element>text</element>, a property of the document, left out when the
// text is empty.
void append_property(std::string& out, std::string_view element, std::string_view text) {
    if (text.empty()) return;
    out += '<';
    out += element;
    out += '>';
    append_xml_text(out, text);
    out += "</";
    out += element;
    out += '>';
}

constexpr std::string_view docx_content_types =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/word/footnotes.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\"/>"
    "<Override PartName=\"/word/endnotes.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml\"/>"
    "<Override PartName=\"/word/comments.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.comments+xml\"/>"
    "<Override PartName=\"/word/header1.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>"
    "<Override PartName=\"/word/footer1.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "</Types>";

constexpr std::string_view docx_package_relationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/"
    "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/extended-properties\" Target=\"docProps/app.xml\"/>"
    "</Relationships>";

constexpr std::string_view docx_document_relationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/styles\" Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/footnotes\" Target=\"footnotes.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/endnotes\" Target=\"endnotes.xml\"/>"
    "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/comments\" Target=\"comments.xml\"/>"
    "<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/header\" Target=\"header1.xml\"/>"
    "<Relationship Id=\"rId6\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/footer\" Target=\"footer1.xml\"/>"
    "</Relationships>";

#define KORVANE_DOCX_NAMESPACE \
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
#define KORVANE_DOCX_FONT(name)                                                                \
    "<w:rFonts w:ascii=\"" name "\" w:hAnsi=\"" name "\" w:eastAsia=\"" name "\" w:cs=\"" name \
    "\"/>"
#define KORVANE_DOCX_SIZE(half_points) \
    "<w:sz w:val=\"" half_points "\"/><w:szCs w:val=\"" half_points "\"/>"
#define KORVANE_DOCX_STYLE(type, id, name, body)                                          \
    "<w:style w:type=\"" type "\" w:styleId=\"" id "\"><w:name w:val=\"" name "\"/>" body \
    "</w:style>"
#define KORVANE_DOCX_SUPERSCRIPT "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"

// The columns' pitch: 10-point Courier New is 6 points, 120 twentieths
// of a point, a character; a tab stop every tab_columns of them, over
// WordStar's widest line.
constexpr int column_twips = 120;
constexpr int tab_stops = widest_line / tab_columns;
constexpr int tab_stop_twips = tab_columns * column_twips;

std::string docx_columns_tabs() {
    std::string tabs = "<w:tabs>";
    for (int stop = 1; stop <= tab_stops; ++stop) {
        tabs += "<w:tab w:val=\"left\" w:pos=\"" + std::to_string(stop * tab_stop_twips) + "\"/>";
    }
    return tabs + "</w:tabs>";
}

// The text of the notes and the comments: Normal's, at 10 points.
#define KORVANE_DOCX_NOTE_TEXT \
    "<w:basedOn w:val=\"Normal\"/><w:rPr>" KORVANE_DOCX_SIZE("20") "</w:rPr>"

// word/styles.xml up to the Columns style's tab stops, and from them on.
constexpr std::string_view docx_styles_head =
    "<w:styles " KORVANE_DOCX_NAMESPACE
    ">"
    "<w:docDefaults><w:rPrDefault><w:rPr>" KORVANE_DOCX_FONT("Times New Roman")
        KORVANE_DOCX_SIZE("24") "</w:rPr></w:rPrDefault><w:pPrDefault/></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
    "<w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Columns\"><w:name w:val=\"Columns\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:pPr>";
constexpr std::string_view docx_styles_tail =
    "</w:pPr><w:rPr>" KORVANE_DOCX_FONT("Courier New") KORVANE_DOCX_SIZE("20")                //
    "</w:rPr></w:style>"                                                                      //
    KORVANE_DOCX_STYLE("paragraph", "FootnoteText", "footnote text", KORVANE_DOCX_NOTE_TEXT)  //
    KORVANE_DOCX_STYLE("character", "FootnoteReference", "footnote reference",
                       KORVANE_DOCX_SUPERSCRIPT)                                            //
    KORVANE_DOCX_STYLE("paragraph", "EndnoteText", "endnote text", KORVANE_DOCX_NOTE_TEXT)  //
    KORVANE_DOCX_STYLE("character", "EndnoteReference", "endnote reference",
                       KORVANE_DOCX_SUPERSCRIPT)                                               //
    KORVANE_DOCX_STYLE("paragraph", "CommentText", "annotation text", KORVANE_DOCX_NOTE_TEXT)  //
    KORVANE_DOCX_STYLE("character", "CommentReference", "annotation reference", "")            //
    "</w:styles>";

#undef KORVANE_DOCX_NOTE_TEXT

std::string docx_styles() {
    return std::string(docx_styles_head) + docx_columns_tabs() + std::string(docx_styles_tail);
}

constexpr std::string_view docx_head =
    "<w:document " KORVANE_DOCX_NAMESPACE
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<w:body>";
constexpr std::string_view docx_header_head = "<w:hdr " KORVANE_DOCX_NAMESPACE ">";
constexpr std::string_view docx_footer_head = "<w:ftr " KORVANE_DOCX_NAMESPACE ">";

// Word begins the notes parts with the separator line between the text
// and the notes (ids -1 and 0); the document's notes follow from id 1.
#define KORVANE_DOCX_SEPARATORS(kind)                                                            \
    "<w:" kind " w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:" kind \
    ">"                                                                                          \
    "<w:" kind                                                                                   \
    " w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r>"                                    \
    "<w:continuationSeparator/></w:r></w:p></w:" kind ">"

constexpr std::string_view docx_footnotes_head =
    "<w:footnotes " KORVANE_DOCX_NAMESPACE ">" KORVANE_DOCX_SEPARATORS("footnote");
constexpr std::string_view docx_endnotes_head =
    "<w:endnotes " KORVANE_DOCX_NAMESPACE ">" KORVANE_DOCX_SEPARATORS("endnote");
constexpr std::string_view docx_comments_head = "<w:comments " KORVANE_DOCX_NAMESPACE ">";

#undef KORVANE_DOCX_SEPARATORS
#undef KORVANE_DOCX_SUPERSCRIPT
#undef KORVANE_DOCX_STYLE
#undef KORVANE_DOCX_SIZE
#undef KORVANE_DOCX_FONT
#undef KORVANE_DOCX_NAMESPACE

constexpr std::string_view docx_tail = "</w:body></w:document>";

constexpr std::string_view odt_mimetype = "application/vnd.oasis.opendocument.text";

constexpr std::string_view odt_manifest =
    "<manifest:manifest "
    "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.2\">"
    "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
    "<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>";

#define KORVANE_ODF_NAMESPACES                                                  \
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "        \
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "          \
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "            \
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" " \
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "                            \
    "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "            \
    "office:version=\"1.2\""

// A text style for each print control, in the order of Style.
#define KORVANE_ODT_TEXT_STYLE(name, display, properties)                \
    "<style:style style:name=\"" name "\" style:display-name=\"" display \
    "\" style:family=\"text\"><style:text-properties " properties "/></style:style>"
#define KORVANE_ODT_BOLD \
    "fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" style:font-weight-complex=\"bold\""

constexpr std::string_view odt_text_styles =
    KORVANE_ODT_TEXT_STYLE("Bold", "Bold", KORVANE_ODT_BOLD)  //
    KORVANE_ODT_TEXT_STYLE("Underline", "Underline",
                           "style:text-underline-style=\"solid\" "
                           "style:text-underline-width=\"auto\" "
                           "style:text-underline-color=\"font-color\"")  //
    KORVANE_ODT_TEXT_STYLE("Italic", "Italic",
                           "fo:font-style=\"italic\" style:font-style-asian=\"italic\" "
                           "style:font-style-complex=\"italic\"")  //
    KORVANE_ODT_TEXT_STYLE("Strikeout", "Strikeout",
                           "style:text-line-through-style=\"solid\"")                          //
    KORVANE_ODT_TEXT_STYLE("Double_20_Strike", "Double Strike", KORVANE_ODT_BOLD)              //
    KORVANE_ODT_TEXT_STYLE("Superscript", "Superscript", "style:text-position=\"super 58%\"")  //
    KORVANE_ODT_TEXT_STYLE("Subscript", "Subscript", "style:text-position=\"sub 58%\"");

std::string odt_columns_tabs() {
    std::string tabs = "<style:tab-stops>";
    for (int stop = 1; stop <= tab_stops; ++stop) {
        tabs += "<style:tab-stop style:position=\"" + std::to_string(stop * tab_stop_twips / 20) +
                "pt\"/>";
    }
    return tabs + "</style:tab-stops>";
}

#define KORVANE_ODT_NOTE_STYLE(name)                                                     \
    "<style:style style:name=\"" name                                                    \
    "\" style:family=\"paragraph\" "                                                     \
    "style:parent-style-name=\"Standard\" style:class=\"extra\"><style:text-properties " \
    "fo:font-size=\"10pt\"/></style:style>"

// A length in points, to the hundredth: twips are twentieths of a point.
std::string points(int twips) {
    const int hundredths = std::max(twips, 0) * 5;
    std::string out = std::to_string(hundredths / 100) + '.';
    const int rest = hundredths % 100;
    if (rest < 10) out += '0';
    return out + std::to_string(rest) + "pt";
}

// A header or footer line of WordStar's: a sixth of an inch.
constexpr int running_line_twips = twips_per_inch / lines_per_inch;

// The first paragraph's styles where the page numbers start elsewhere
// than at 1: the page they start on, with its number.
std::string odt_first_paragraph_styles(const OfficeSection& section) {
    if (!section.first_page_number) return {};
    std::string out;
    for (const ParagraphKind kind : {ParagraphKind::prose, ParagraphKind::columns}) {
        out += "<style:style style:name=\"" + odt_first_paragraph_style(kind) +
               "\" style:family=\"paragraph\" style:parent-style-name=\"" +
               std::string(odt_paragraph_style(kind, false)) +
               "\" style:master-page-name=\"Standard\"><style:paragraph-properties "
               "style:page-number=\"" +
               std::to_string(*section.first_page_number) + "\"/></style:style>";
    }
    return out;
}

// A paragraph style for each header and footer line: its alignment.
void append_running_styles(std::string& out, const std::vector<RunningLine>& lines,
                           std::string_view prefix) {
    int n = 0;
    for (const RunningLine& line : lines) {
        out += "<style:style style:name=\"" + std::string(prefix) + std::to_string(++n) +
               "\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
               "<style:paragraph-properties";
        switch (line.align) {
        case RunningAlign::left:
            out += " fo:text-align=\"start\" fo:margin-left=\"" +
                   points(columns_to_twips(line.indent)) + "\"";
            break;
        case RunningAlign::centre: out += " fo:text-align=\"center\""; break;
        case RunningAlign::right: out += " fo:text-align=\"end\""; break;
        }
        out += "/></style:style>";
    }
}

// The header's or the footer's box: its lines, and the room between them
// and the text.
std::string odt_running_style(std::string_view element, std::string_view gap_side,
                              std::size_t lines, int room) {
    const int height = static_cast<int>(lines) * running_line_twips;
    return "<style:" + std::string(element) + "><style:header-footer-properties fo:min-height=\"" +
           points(height) + "\" fo:" + std::string(gap_side) + "=\"" +
           points(std::max(room - height, 0)) +
           "\" style:dynamic-spacing=\"false\"/></style:" + std::string(element) + ">";
}

void append_running_lines(std::string& out, const std::vector<RunningLine>& lines,
                          std::string_view prefix) {
    int n = 0;
    for (const RunningLine& line : lines) {
        out += "<text:p text:style-name=\"" + std::string(prefix) + std::to_string(++n) + "\">";
        OdtText text;
        text.begin_paragraph();
        for (const RunningPiece& piece : line.pieces) {
            if (piece.page_number) {
                out += "<text:page-number text:select-page=\"current\">1</text:page-number>";
            } else {
                text.append(out, piece.text);
            }
        }
        out += "</text:p>";
    }
}

// The page layout and the master page "Standard" that every page takes.
std::string odt_page_styles(const OfficeSection& section) {
    const PageTwips& t = section.page;
    const bool header = !section.headers.empty();
    const bool footer = !section.footers.empty();
    // The page's margins reach to the header and the footer where there
    // are some; the boxes hold the rest of the way to the text.
    std::string out =
        "<office:automatic-styles><style:page-layout style:name=\"Page\">"
        "<style:page-layout-properties fo:page-width=\"" +
        points(t.paper_width) + "\" fo:page-height=\"" + points(t.paper_height) +
        "\" fo:margin-top=\"" + points(header ? t.header_from_top : t.top) +
        "\" fo:margin-bottom=\"" + points(footer ? t.footer_from_bottom : t.bottom) +
        "\" fo:margin-left=\"" + points(t.left) + "\" fo:margin-right=\"" + points(t.right) + "\"";
    if (t.columns > 1) {
        out += "><style:columns fo:column-count=\"" + std::to_string(t.columns) +
               "\" fo:column-gap=\"" + points(t.column_gap) + "\"/></style:page-layout-properties>";
    } else {
        out += "/>";
    }
    if (header) {
        out += odt_running_style("header-style", "margin-bottom", section.headers.size(),
                                 t.top - t.header_from_top);
    }
    if (footer) {
        out += odt_running_style("footer-style", "margin-top", section.footers.size(),
                                 t.bottom - t.footer_from_bottom);
    }
    out += "</style:page-layout>";
    append_running_styles(out, section.headers, "Header_");
    append_running_styles(out, section.footers, "Footer_");
    out +=
        "</office:automatic-styles><office:master-styles><style:master-page "
        "style:name=\"Standard\" style:page-layout-name=\"Page\">";
    if (header) {
        out += "<style:header>";
        append_running_lines(out, section.headers, "Header_");
        out += "</style:header>";
    }
    if (footer) {
        out += "<style:footer>";
        append_running_lines(out, section.footers, "Footer_");
        out += "</style:footer>";
    }
    return out + "</style:master-page></office:master-styles>";
}

std::string odt_styles(const OfficeSection& section) {
    return "<office:document-styles " KORVANE_ODF_NAMESPACES
           ">"
           "<office:styles>"
           "<style:default-style style:family=\"paragraph\"><style:text-properties "
           "fo:font-family=\"'Times New Roman'\" fo:font-size=\"12pt\"/></style:default-style>"
           "<style:style style:name=\"Standard\" style:family=\"paragraph\"/>"
           "<style:style style:name=\"Columns\" style:family=\"paragraph\" "
           "style:parent-style-name=\"Standard\"><style:paragraph-properties>" +
           odt_columns_tabs() +
           "</style:paragraph-properties><style:text-properties "
           "fo:font-family=\"'Courier New'\" style:font-pitch=\"fixed\" fo:font-size=\"10pt\"/>"
           "</style:style>" KORVANE_ODT_NOTE_STYLE("Footnote") KORVANE_ODT_NOTE_STYLE("Endnote") +
           std::string(odt_text_styles) + "</office:styles>" + odt_page_styles(section) +
           "</office:document-styles>";
}

#undef KORVANE_ODT_NOTE_STYLE

std::string odt_meta(const DocumentProperties& properties) {
    std::string meta = "<office:document-meta " KORVANE_ODF_NAMESPACES "><office:meta>";
    append_property(meta, "meta:generator", properties.generator);
    append_property(meta, "dc:title", properties.title);
    return meta + "</office:meta></office:document-meta>";
}

// The paragraphs that begin a new page: automatic styles of content.xml.
#define KORVANE_ODT_BREAK_STYLE(name, parent) \
    "<style:style style:name=\"" name         \
    "\" style:family=\"paragraph\" "          \
    "style:parent-style-name=\"" parent       \
    "\"><style:paragraph-properties "         \
    "fo:break-before=\"page\"/></style:style>"

constexpr std::string_view odt_head =
    "<office:document-content " KORVANE_ODF_NAMESPACES
    "><office:automatic-styles>" KORVANE_ODT_BREAK_STYLE("Standard_break", "Standard")
        KORVANE_ODT_BREAK_STYLE("Columns_break",
                                "Columns") "</office:automatic-styles><office:body><office:text>";

#undef KORVANE_ODT_BREAK_STYLE

constexpr std::string_view odt_tail = "</office:text></office:body></office:document-content>";

#undef KORVANE_ODT_BOLD
#undef KORVANE_ODT_TEXT_STYLE
#undef KORVANE_ODF_NAMESPACES

constexpr std::string_view rtf_head =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
    "{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
    "{\\f1\\fmodern\\fcharset0 Courier New;}}";

constexpr std::string_view rtf_tail = "}\n";

void add_xml_part(ZipPackage& package, std::string_view name, std::string_view body) {
    package.add_deflated(name, xml_part(body));
}

std::string docx_core_properties(const DocumentProperties& properties) {
    std::string core =
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
        "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
    append_property(core, "dc:title", properties.title);
    return core + "</cp:coreProperties>";
}

std::string docx_app_properties(const DocumentProperties& properties) {
    std::string app =
        "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "extended-properties\">";
    append_property(app, "Application", properties.generator);
    return app + "</Properties>";
}

}  // namespace

void begin_docx_package(ZipPackage& package) {
    add_xml_part(package, "[Content_Types].xml", docx_content_types);
    add_xml_part(package, "_rels/.rels", docx_package_relationships);
}

OfficeSection office_section(const PageSection& section) {
    OfficeSection out;
    out.headers = section.running.headers();
    out.footers = section.running.footers(section.page);
    out.page = page_twips(section.page, static_cast<int>(out.headers.size()),
                          static_cast<int>(out.footers.size()));
    out.first_page_number = section.first_page_number;
    return out;
}

namespace {

// word/header1.xml or word/footer1.xml: a paragraph for each line, or an
// empty one where there are none (a header part holds one at least).
std::string docx_running_part(std::string_view head, std::string_view tail,
                              const std::vector<RunningLine>& lines) {
    std::string out(head);
    if (lines.empty()) out += "<w:p/>";
    for (const RunningLine& line : lines) {
        out += "<w:p><w:pPr>";
        switch (line.align) {
        case RunningAlign::left:
            if (line.indent > 0) {
                out += "<w:ind w:left=\"" + std::to_string(columns_to_twips(line.indent)) + "\"/>";
            }
            break;
        case RunningAlign::centre: out += "<w:jc w:val=\"center\"/>"; break;
        case RunningAlign::right: out += "<w:jc w:val=\"right\"/>"; break;
        }
        out += "</w:pPr>";
        for (const RunningPiece& piece : line.pieces) {
            if (piece.page_number) {
                out += "<w:fldSimple w:instr=\" PAGE \"><w:r><w:t>1</w:t></w:r></w:fldSimple>";
            } else {
                out += "<w:r>";
                append_docx_run_text(out, piece.text);
                out += "</w:r>";
            }
        }
        out += "</w:p>";
    }
    out += tail;
    return out;
}

}  // namespace

std::string docx_section_properties(const OfficeSection& section) {
    const PageTwips& t = section.page;
    const auto attribute = [](std::string_view name, int value) {
        return " w:" + std::string(name) + "=\"" + std::to_string(value) + "\"";
    };
    std::string out =
        "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId5\"/>"
        "<w:footerReference w:type=\"default\" r:id=\"rId6\"/><w:pgSz" +
        attribute("w", t.paper_width) + attribute("h", t.paper_height) + "/><w:pgMar" +
        attribute("top", t.top) + attribute("right", t.right) + attribute("bottom", t.bottom) +
        attribute("left", t.left) + attribute("header", t.header_from_top) +
        attribute("footer", t.footer_from_bottom) + attribute("gutter", 0) + "/>";
    if (section.first_page_number) {
        out += "<w:pgNumType" + attribute("start", *section.first_page_number) + "/>";
    }
    if (t.columns > 1) {
        out += "<w:cols" + attribute("num", t.columns) + attribute("space", t.column_gap) + "/>";
    }
    return out + "</w:sectPr>";
}

void end_docx_package(ZipPackage& package, const DocumentProperties& properties) {
    end_docx_package(package, properties, office_section(PageSection{}));
}

void end_docx_package(ZipPackage& package, const DocumentProperties& properties,
                      const OfficeSection& section) {
    add_xml_part(package, "word/header1.xml",
                 docx_running_part(docx_header_head, "</w:hdr>", section.headers));
    add_xml_part(package, "word/footer1.xml",
                 docx_running_part(docx_footer_head, "</w:ftr>", section.footers));
    add_xml_part(package, "word/styles.xml", docx_styles());
    add_xml_part(package, "word/_rels/document.xml.rels", docx_document_relationships);
    add_xml_part(package, "docProps/core.xml", docx_core_properties(properties));
    add_xml_part(package, "docProps/app.xml", docx_app_properties(properties));
}

std::string_view docx_paragraph_start(ParagraphKind kind, bool page_break_before) {
    if (kind == ParagraphKind::columns) {
        return page_break_before
                   ? "<w:p><w:pPr><w:pStyle w:val=\"Columns\"/><w:pageBreakBefore/></w:pPr>"
                   : "<w:p><w:pPr><w:pStyle w:val=\"Columns\"/></w:pPr>";
    }
    return page_break_before ? "<w:p><w:pPr><w:pageBreakBefore/></w:pPr>" : "<w:p>";
}

namespace {

// Each part of notes: its name, its head (after the declaration), its tail
// and its first note's id, in the order of DocxNotes.
struct DocxNotesPart {
    std::string_view name;
    std::string_view head;
    std::string_view tail;
    int first_id;
};
constexpr DocxNotesPart docx_notes_parts[] = {
    {"word/footnotes.xml", docx_footnotes_head, "</w:footnotes>", 1},
    {"word/endnotes.xml", docx_endnotes_head, "</w:endnotes>", 1},
    {"word/comments.xml", docx_comments_head, "</w:comments>", 0},
};

const DocxNotesPart& notes_part(DocxNotes notes) {
    return docx_notes_parts[static_cast<int>(notes)];
}

}  // namespace

std::string_view docx_notes_part(DocxNotes notes) {
    return notes_part(notes).name;
}

std::string_view docx_notes_head(DocxNotes notes) {
    static const auto heads = [] {
        std::array<std::string, std::size(docx_notes_parts)> with_declaration;
        for (std::size_t i = 0; i < with_declaration.size(); ++i) {
            with_declaration[i] = xml_part(docx_notes_parts[i].head);
        }
        return with_declaration;
    }();
    return heads[static_cast<std::size_t>(notes)];
}

std::string_view docx_notes_tail(DocxNotes notes) {
    return notes_part(notes).tail;
}

int docx_first_note_id(DocxNotes notes) {
    return notes_part(notes).first_id;
}

std::string_view docx_document_head() {
    static const std::string head = xml_part(docx_head);
    return head;
}

std::string_view docx_document_tail() {
    return docx_tail;
}

void append_docx_run_properties(std::string& out, StyleFlags styles) {
    if (styles.none()) return;
    const auto on = [&](Style style) { return styles.test(static_cast<std::size_t>(style)); };
    out += "<w:rPr>";
    if (on(Style::bold) || on(Style::double_strike)) out += "<w:b/><w:bCs/>";
    if (on(Style::italic)) out += "<w:i/><w:iCs/>";
    if (on(Style::strikeout)) out += "<w:strike/>";
    if (on(Style::underline)) out += "<w:u w:val=\"single\"/>";
    // One run is either; superscript wins, as it is the one drawn higher.
    if (on(Style::superscript)) {
        out += "<w:vertAlign w:val=\"superscript\"/>";
    } else if (on(Style::subscript)) {
        out += "<w:vertAlign w:val=\"subscript\"/>";
    }
    out += "</w:rPr>";
}

void begin_odt_package(ZipPackage& package) {
    package.add_stored("mimetype", odt_mimetype);
    add_xml_part(package, "META-INF/manifest.xml", odt_manifest);
}

void end_odt_package(ZipPackage& package, const DocumentProperties& properties) {
    end_odt_package(package, properties, office_section(PageSection{}));
}

void end_odt_package(ZipPackage& package, const DocumentProperties& properties,
                     const OfficeSection& section) {
    add_xml_part(package, "styles.xml", odt_styles(section));
    add_xml_part(package, "meta.xml", odt_meta(properties));
}

std::string_view odt_paragraph_style(ParagraphKind kind, bool page_break_before) {
    if (kind == ParagraphKind::columns) return page_break_before ? "Columns_break" : "Columns";
    return page_break_before ? "Standard_break" : "Standard";
}

std::string odt_first_paragraph_style(ParagraphKind kind) {
    return std::string(odt_paragraph_style(kind, false)) + "_first";
}

std::string_view odt_note_style(NoteKind kind) {
    return kind == NoteKind::endnote ? "Endnote" : "Footnote";
}

std::string_view odt_content_head() {
    static const std::string head = xml_part(odt_head);
    return head;
}

std::string odt_content_head(const OfficeSection& section) {
    std::string head(odt_content_head());
    head.insert(head.find("</office:automatic-styles>"), odt_first_paragraph_styles(section));
    return head;
}

std::string_view odt_content_tail() {
    return odt_tail;
}

std::string_view odt_text_style(Style style) {
    switch (style) {
    case Style::bold: return "Bold";
    case Style::underline: return "Underline";
    case Style::italic: return "Italic";
    case Style::strikeout: return "Strikeout";
    case Style::double_strike: return "Double_20_Strike";
    case Style::superscript: return "Superscript";
    case Style::subscript: return "Subscript";
    }
    return "Bold";
}

std::string_view rtf_document_head() {
    return rtf_head;
}

std::string_view rtf_document_tail() {
    return rtf_tail;
}

RtfControl rtf_style_control(Style style, bool on) {
    switch (style) {
    case Style::bold:
    case Style::double_strike: return {"b", on ? std::nullopt : std::optional<int>(0)};
    case Style::underline: return {on ? "ul" : "ulnone", std::nullopt};
    case Style::italic: return {"i", on ? std::nullopt : std::optional<int>(0)};
    case Style::strikeout: return {"strike", on ? std::nullopt : std::optional<int>(0)};
    case Style::superscript: return {on ? "super" : "nosupersub", std::nullopt};
    case Style::subscript: return {on ? "sub" : "nosupersub", std::nullopt};
    }
    return {"plain", std::nullopt};
}

}  // namespace korvane
