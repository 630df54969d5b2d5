#include "convert/document/printed_writer.h"

#include <string>
#include <string_view>

namespace korvane {
namespace {

// Bytes gathered before they go to the sink, and room for a page more.
constexpr std::size_t block_bytes = std::size_t{64} << 10;
constexpr std::size_t page_room = std::size_t{64} << 10;
constexpr char form_feed = 12;

class PrintedText final : public PrintedPages {
public:
    explicit PrintedText(ByteSink& sink) : sink_(sink) { out_.reserve(block_bytes + page_room); }

    void page(const PrintedPage& page) override {
        if (pages_++ != 0) out_.push_back(form_feed);
        for (const PrintedLine& line : page.lines) {
            // Up to the last run with more than blanks, without its blanks at the end.
            std::size_t last = line.runs.size();
            std::size_t kept = 0;
            while (last > 0) {
                const std::string& text = line.runs[last - 1].text;
                kept = text.find_last_not_of(' ') + 1;  // 0 where it is all blanks
                if (kept != 0) break;
                --last;
            }
            for (std::size_t i = 0; i + 1 < last; ++i) out_.append(line.runs[i].text);
            if (last > 0) out_.append(std::string_view(line.runs[last - 1].text).substr(0, kept));
            out_.push_back('\n');
        }
        // Lines taller than the page's own (.lh) leave fewer of them: blank
        // lines make up the page's length.
        int height = 0;
        for (const PrintedLine& line : page.lines) height += line.height;
        for (std::size_t n = page.lines.size(); n < static_cast<std::size_t>(height / 8); ++n) {
            out_.push_back('\n');
        }
        if (out_.size() >= block_bytes) sink_.take(out_);
    }

    void finish() override {
        if (!out_.empty()) sink_.take(out_);
    }

private:
    ByteSink& sink_;
    ByteBlock out_;
    long long pages_ = 0;
};

}  // namespace

std::unique_ptr<PrintedPages> make_printed_text(ByteSink& sink) {
    return std::make_unique<PrintedText>(sink);
}

}  // namespace korvane
