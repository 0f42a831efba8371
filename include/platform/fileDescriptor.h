#pragma once

// A file descriptor that one object alone owns: closed when its owner goes, handed on only by a
// move. An empty owner holds -1.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    explicit operator bool() const { return descriptor_ >= 0; }
    int get() const { return descriptor_; }

    // Closes the descriptor now rather than when the owner goes.
    void reset();

  private:
    int descriptor_ = -1;
};

// A file that lives in memory only, closed in the programs this process starts; empty when none
// can be made.
FileDescriptor memoryFile(const char* name);
