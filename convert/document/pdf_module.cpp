// Loading the PDF writer's module (see pdf_pages.h), once per process.
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <stdexcept>
#include <string>

#include "convert/document/pdf_pages.h"

namespace korvane {
namespace {

// The folder of the running program, from the kernel's link to it.
std::string program_folder() {
    std::array<char, 4096> path{};
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return ".";
    const std::string program(path.data(), static_cast<std::size_t>(n));
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? "." : program.substr(0, slash);
}

struct LoadedModule {
    PdfPagesEntry entry = nullptr;
    std::string failure;
};

LoadedModule load_module() {
    const std::string folder = program_folder();
    std::string failure;
    for (const std::string& path :
         {folder + "/" + pdf_module_name, folder + "/../lib/korvane/modules/" + pdf_module_name}) {
        if (::access(path.c_str(), F_OK) != 0) continue;
        // Kept for the life of the process: writers on several threads use it.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            failure = ::dlerror();
            continue;
        }
        if (void* entry = ::dlsym(module, pdf_pages_entry)) {
            return {reinterpret_cast<PdfPagesEntry>(entry), ""};
        }
        failure = path + " has no " + pdf_pages_entry;
    }
    if (failure.empty()) failure = std::string(pdf_module_name) + " is not installed";
    return {nullptr, failure};
}

}  // namespace

std::unique_ptr<PrintedPages> make_pdf_pages(ByteSink& sink, const PdfSettings& settings) {
    static std::once_flag once;
    static LoadedModule module;
    std::call_once(once, [] { module = load_module(); });
    if (module.entry == nullptr) {
        throw std::runtime_error("the PDF writer cannot be loaded: " + module.failure);
    }
    return std::unique_ptr<PrintedPages>(module.entry(&sink, &settings));
}

}  // namespace korvane
