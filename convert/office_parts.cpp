// The fixed parts, written out once. They declare only what the writers
// use: the document itself, its styles (a 12-point serif as the default,
// one paragraph style, and in ODT a text style for each print control),
// and the relationships and manifest entries that tie them together.
#include "convert/office_parts.h"

namespace korvane {

namespace {

constexpr std::string_view xml_declaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

constexpr std::string_view docx_content_types =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "</Types>";

constexpr std::string_view docx_package_relationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"word/document.xml\"/>"
    "</Relationships>";

constexpr std::string_view docx_document_relationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/styles\" Target=\"styles.xml\"/>"
    "</Relationships>";

constexpr std::string_view docx_styles =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr>"
    "<w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\" "
    "w:eastAsia=\"Times New Roman\" w:cs=\"Times New Roman\"/>"
    "<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/>"
    "</w:rPr></w:rPrDefault><w:pPrDefault/></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
    "<w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
    "</w:styles>";

constexpr std::string_view docx_head =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:body>";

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
    "</manifest:manifest>";

#define KORVANE_ODF_NAMESPACES                                                  \
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "        \
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "          \
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "            \
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" " \
    "office:version=\"1.2\""

// A text style for each print control, in the order of Style.
#define KORVANE_ODT_TEXT_STYLE(name, display, properties)                \
    "<style:style style:name=\"" name "\" style:display-name=\"" display \
    "\" style:family=\"text\"><style:text-properties " properties "/></style:style>"
#define KORVANE_ODT_BOLD \
    "fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" style:font-weight-complex=\"bold\""

constexpr std::string_view odt_styles =
    "<office:document-styles " KORVANE_ODF_NAMESPACES
    ">"
    "<office:styles>"
    "<style:default-style style:family=\"paragraph\"><style:text-properties "
    "fo:font-family=\"'Times New Roman'\" fo:font-size=\"12pt\"/></style:default-style>"
    "<style:style style:name=\"Standard\" style:family=\"paragraph\"/>"  //
    KORVANE_ODT_TEXT_STYLE("Bold", "Bold", KORVANE_ODT_BOLD)             //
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
    KORVANE_ODT_TEXT_STYLE("Subscript", "Subscript", "style:text-position=\"sub 58%\"")        //
    "</office:styles>"
    "</office:document-styles>";

constexpr std::string_view odt_head =
    "<office:document-content " KORVANE_ODF_NAMESPACES "><office:body><office:text>";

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
    std::string part(xml_declaration);
    part += body;
    package.add_deflated(name, part);
}

}  // namespace

void begin_docx_package(ZipPackage& package) {
    add_xml_part(package, "[Content_Types].xml", docx_content_types);
    add_xml_part(package, "_rels/.rels", docx_package_relationships);
    add_xml_part(package, "word/_rels/document.xml.rels", docx_document_relationships);
    add_xml_part(package, "word/styles.xml", docx_styles);
}

std::string_view docx_document_head() {
    static const std::string head = std::string(xml_declaration) + std::string(docx_head);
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
    add_xml_part(package, "styles.xml", odt_styles);
}

std::string_view odt_content_head() {
    static const std::string head = std::string(xml_declaration) + std::string(odt_head);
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
