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

    // Each line on the row where its top is (a row is a line of 6 to the
    // inch): lines taller than that (.lh) leave blank rows between them,
    // as they would leave room on paper, and the page keeps its length.
    void page(const PrintedPage& page) override {
        if (pages_++ != 0) out_.push_back(form_feed);
        int top = 0;  // in 1/48 inch
        int rows = 0;
        for (const PrintedLine& line : page.lines) {
            for (; rows < top / row_height; ++rows) out_.push_back('\n');
            put_line(line);
            ++rows;
            top += line.height;
        }
        for (; rows < top / row_height; ++rows) out_.push_back('\n');
        if (out_.size() >= block_bytes) sink_.take(out_);
    }

    void finish() override {
        if (!out_.empty()) sink_.take(out_);
    }

private:
    static constexpr int row_height = 8;

    // The line up to the last run with more than blanks, without its
    // blanks at the end.
    void put_line(const PrintedLine& line) {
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

    ByteSink& sink_;
    ByteBlock out_;
    long long pages_ = 0;
};

}  // namespace

std::unique_ptr<PrintedPages> make_printed_text(ByteSink& sink) {
    return std::make_unique<PrintedText>(sink);
}

}  // namespace korvane
