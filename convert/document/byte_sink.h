// The bytes a conversion writes, on their way out: ByteBlock, a block of
// them in memory of its own, and ByteSink, where they go.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace korvane {

// Bytes on their way to a sink, in memory of their own that grows as it
// must and is kept when they are cleared: the writers fill blocks, and a
// sink may take one whole.
class ByteBlock {
public:
    ByteBlock() = default;
    ByteBlock(const ByteBlock&) = delete;
    ByteBlock& operator=(const ByteBlock&) = delete;

    std::string_view view() const { return {data_.get(), size_}; }
    const char* data() const { return data_.get(); }
    char* data() { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    // Room for `capacity` bytes in all; the bytes held stay.
    void reserve(std::size_t capacity);

    std::size_t capacity() const { return capacity_; }

    // Room for `count` more bytes at the end, to be written there and then
    // added with claim(). Never a pointer to no memory, even for nothing.
    char* room(std::size_t count) {
        if (count >= capacity_ - size_) reserve(std::max(2 * capacity_, size_ + count + 1));
        return data_.get() + size_;
    }
    void claim(std::size_t count) { size_ += count; }

    void append(std::string_view bytes) {
        std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    void push_back(char c) {
        if (size_ == capacity_) reserve(std::max<std::size_t>(2 * capacity_, 256));
        data_[size_++] = c;
    }
    void swap(ByteBlock& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Where the converted bytes go. write() throws on failure.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::string_view bytes) = 0;
    // Writes `bytes` and leaves the block empty; a sink that writes in the
    // background may take the block's memory and give back another's.
    virtual void take(ByteBlock& bytes) {
        write(bytes.view());
        bytes.clear();
    }
};

}  // namespace korvane
