// Placeholder: the real implementation replaces this whole file.
#include "runtime/listing.h"

#include <stdexcept>

namespace korvane {
#define NB() throw std::logic_error("runtime/listing.cpp: not built yet")

SearchTemplate search_template(std::string_view) { NB(); }
bool matches(const FcbName&, const FcbName&) { NB(); }
std::string entry_text(const FcbName&) { NB(); }
void list_files(Disk&, Console&, std::string_view) { NB(); }

}  // namespace korvane
