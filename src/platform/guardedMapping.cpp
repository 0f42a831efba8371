#include "platform/guardedMapping.h"

#include <algorithm>
#include <utility>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

size_t pageSize() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Pages of a buffer of length bytes; an empty buffer still gets one, so that it has an address.
size_t dataBytes(size_t length) {
    const size_t page = pageSize();
    return (std::max<size_t>(length, 1) + page - 1) / page * page;
}

// The data pages, then the guard page.
size_t mappedBytes(size_t length) {
    return dataBytes(length) + pageSize();
}

// The kernel holds the process's address space locked while it faults in the pages of one
// call, and no other thread can map or unmap memory meanwhile: faulting in a volume at once
// kept the other import's thread waiting, its core idle, for the few hundred milliseconds that
// fresh memory can take.  A call per piece of this size lets them take turns.
const size_t kFaultInPieceBytes = size_t(8) << 20;

// A fresh mapping costs one page fault per page at its first access, which for a large volume
// takes about as long as converting its samples; faulting them in a few calls is only a hint,
// so a kernel that refuses it changes nothing.
void faultIn(char* data, size_t length, GuardedMapping::FirstUse firstUse) {
#if defined(MADV_POPULATE_WRITE) && defined(MADV_POPULATE_READ)
    const int advice =
        firstUse == GuardedMapping::FirstUse::Writing ? MADV_POPULATE_WRITE : MADV_POPULATE_READ;
    const size_t bytes = dataBytes(length);
    for (size_t done = 0; done < bytes; done += kFaultInPieceBytes)
        madvise(data + done, std::min(kFaultInPieceBytes, bytes - done), advice);
#else
    (void)data;
    (void)length;
    (void)firstUse;
#endif
}

// The bytes between the end of the data and the guard page are addressable; under
// AddressSanitizer an access to them is reported all the same.
void poisonSlack(char* data, size_t length) {
    ASAN_POISON_MEMORY_REGION(data + length, dataBytes(length) - length);
}

char* mapped(void* memory) {
    return memory == MAP_FAILED ? nullptr : static_cast<char*>(memory);
}

} // namespace

GuardedMapping::GuardedMapping(char* data, size_t length) : data_(data), length_(length) {}

GuardedMapping::~GuardedMapping() {
    if (data_ == nullptr)
        return;
    ASAN_UNPOISON_MEMORY_REGION(data_, dataBytes(length_));
    munmap(data_, mappedBytes(length_));
}

GuardedMapping::GuardedMapping(GuardedMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}

GuardedMapping& GuardedMapping::operator=(GuardedMapping&& other) noexcept {
    GuardedMapping old(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    return *this;
}

GuardedMapping GuardedMapping::privateMemory(size_t length) {
    char* data = mapped(mmap(nullptr, mappedBytes(length), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (data == nullptr)
        return {};
    if (mprotect(data + dataBytes(length), pageSize(), PROT_NONE) != 0) {
        munmap(data, mappedBytes(length));
        return {};
    }
    // Huge pages where the kernel grants them on request: a volume then faults in 2 MiB at a
    // time, not 4 KiB, which on some machines takes most of an import's time.
    madvise(data, dataBytes(length), MADV_HUGEPAGE);
    faultIn(data, length, FirstUse::Writing);
    poisonSlack(data, length);
    return {data, length};
}

GuardedMapping GuardedMapping::ofFile(int descriptor, size_t length, FirstUse firstUse) {
    char* data = mapped(
        mmap(nullptr, mappedBytes(length), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0));
    if (data == nullptr)
        return {};
    faultIn(data, length, firstUse);
    poisonSlack(data, length);
    return {data, length};
}

GuardedMapping GuardedMapping::adopt(char* data, size_t length) {
    return {data, length};
}

void GuardedMapping::shrink(size_t length) {
    if (data_ == nullptr || length >= length_)
        return;
    const size_t kept = dataBytes(length);
    const size_t mapped = mappedBytes(length_);
    ASAN_UNPOISON_MEMORY_REGION(data_, dataBytes(length_));
    if (kept < dataBytes(length_)) {
        mprotect(data_ + kept, pageSize(), PROT_NONE);
        munmap(data_ + kept + pageSize(), mapped - kept - pageSize());
    }
    length_ = length;
    poisonSlack(data_, length_);
}

char* GuardedMapping::release() {
    length_ = 0;
    return std::exchange(data_, nullptr);
}
