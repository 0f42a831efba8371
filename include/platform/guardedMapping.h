#pragma once

#include <cstddef>

// Memory of a given length followed by a page that faults on any access, so that an overrun
// stops at once instead of reading or corrupting other data; under AddressSanitizer an access to
// the slack between the end and that page is reported as well. The owner unmaps the memory when
// it goes, unless it has released it.
class GuardedMapping {
  public:
    // How the pages of a mapping are first used: faulting them all in one call costs less than
    // a fault at each page later.
    enum class FirstUse { Writing, Reading };

    GuardedMapping() = default;
    ~GuardedMapping();
    GuardedMapping(GuardedMapping&& other) noexcept;
    GuardedMapping& operator=(GuardedMapping&& other) noexcept;
    GuardedMapping(const GuardedMapping&) = delete;
    GuardedMapping& operator=(const GuardedMapping&) = delete;

    // Private memory; empty when it cannot be had.
    static GuardedMapping privateMemory(size_t length);
    // The first length bytes of a file that is exactly that long, shared with every other
    // mapping of it; the guard page lies past the end of the file. Empty when it cannot be had.
    static GuardedMapping ofFile(int descriptor, size_t length, FirstUse firstUse);
    // Takes back the memory that release() handed out, with the length it had.
    static GuardedMapping adopt(char* data, size_t length);

    explicit operator bool() const { return data_ != nullptr; }
    char* data() const { return data_; }
    size_t length() const { return length_; }

    // Keeps the first length bytes, no more than it has, and gives the pages after them back,
    // the page right after them becoming the guard page.
    void shrink(size_t length);

    // Hands the memory out: it stays mapped until an owner adopts it again.
    char* release();

  private:
    GuardedMapping(char* data, size_t length);

    char* data_ = nullptr;
    size_t length_ = 0;
};
