#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

// Structured results packed into bytes for their way back from a child process (childProcess.h)
// and read back on the other side. Both sides are the same program: plain values travel as their
// own bytes, texts as their length and then their bytes.
class ByteWriter {
  public:
    template <typename Value> void value(const Value& value) {
        static_assert(std::is_trivially_copyable<Value>::value, "a value travels as its bytes");
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }

    void text(const std::string& text) {
        value(static_cast<uint64_t>(text.size()));
        bytes_ += text;
    }

    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// Reads what a ByteWriter wrote, in the same order. Each read is false, and takes nothing, when
// the bytes left are too few for it.
class ByteReader {
  public:
    ByteReader(const char* bytes, size_t length) : at_(bytes), end_(bytes + length) {}

    bool done() const { return at_ == end_; }

    template <typename Value> bool value(Value* value) {
        static_assert(std::is_trivially_copyable<Value>::value, "a value travels as its bytes");
        if (left() < sizeof *value)
            return false;
        std::memcpy(value, at_, sizeof *value);
        at_ += sizeof *value;
        return true;
    }

    bool text(std::string* text) {
        const char* const start = at_;
        uint64_t length = 0;
        if (!value(&length) || left() < length) {
            at_ = start;
            return false;
        }
        text->assign(at_, static_cast<size_t>(length));
        at_ += length;
        return true;
    }

  private:
    size_t left() const { return static_cast<size_t>(end_ - at_); }

    const char* at_;
    const char* end_;
};
