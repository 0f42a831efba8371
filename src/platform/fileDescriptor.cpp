/*
 * Owns a POSIX descriptor, with -1 for none; a move leaves -1 behind, so just one object closes
 * it.
 */
#include "platform/fileDescriptor.h"

#include <utility>

#include <sys/mman.h>
#include <unistd.h>

FileDescriptor::~FileDescriptor() {
    reset();
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

void FileDescriptor::reset() {
    // Descriptor 0 is valid and gets closed too.
    if (descriptor_ >= 0)
        close(descriptor_);
    descriptor_ = -1;
}

// A failed memfd_create gives -1, hence an empty object.
FileDescriptor memoryFile(const char* name) {
    return FileDescriptor(memfd_create(name, MFD_CLOEXEC));
}
