// The documents the writers' tests read from disk: a file's bytes, the
// documents of a folder, and those beside the project (../shared/corpus
// and its ws7/), which it may not keep and reads where they are.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace korvane {

inline std::string read_document_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The documents in a folder, sorted, README.md left out; none when there
// is no such folder.
inline std::vector<std::filesystem::path> documents_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    if (!std::filesystem::is_directory(folder)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename() != "README.md") {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The documents beside the project, those of its ws7/ folder after them.
inline std::vector<std::filesystem::path> shared_documents() {
    const std::filesystem::path shared(KORVANE_SHARED_CORPUS);
    std::vector<std::filesystem::path> docs = documents_in(shared);
    const std::vector<std::filesystem::path> ws7 = documents_in(shared / "ws7");
    docs.insert(docs.end(), ws7.begin(), ws7.end());
    return docs;
}

}  // namespace korvane
