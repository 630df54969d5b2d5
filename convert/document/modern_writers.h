// The writers of the document conversion's targets, one a target over
// their common part (convert/document/modern_writer.h): text, Markdown and
// HTML in modern_writers.cpp, DOCX and ODT over office_writer.h, RTF in
// rtf_writer.h. What their callers see is the conversion's entry point
// (document_conversion.h) and the bytes' way out (byte_sink.h).
#pragma once

#include "convert/document/byte_sink.h"
#include "convert/document/document_conversion.h"
