// Memory with a page that faults after it: an overrun stops there, the owner unmaps what it
// holds, and a file's mappings share their pages.

#include "platform/guardedMapping.h"

#include "platform/fileDescriptor.h"

#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

size_t pageSize() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t roundedToPages(size_t length) {
    return (std::max<size_t>(length, 1) + pageSize() - 1) / pageSize() * pageSize();
}

// Whether the address lies in a mapping of this process.
bool isMapped(const char* address) {
    std::ifstream maps("/proc/self/maps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    for (std::string line; std::getline(maps, line);) {
        const uintptr_t start = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
        const uintptr_t end = std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
        if (start <= at && at < end)
            return true;
    }
    return false;
}

// A file in memory holding length bytes; closed before the mappings of it go, which keep it.
FileDescriptor fileOf(size_t length) {
    FileDescriptor file = memoryFile("guarded-mapping-test");
    EXPECT_TRUE(file);
    EXPECT_EQ(ftruncate(file.get(), static_cast<off_t>(length)), 0);
    return file;
}

class Lengths : public testing::TestWithParam<size_t> {};

TEST_P(Lengths, PrivateMemoryIsWritableToItsEndAndFaultsOnThePageAfter) {
    const size_t length = GetParam();
    GuardedMapping memory = GuardedMapping::privateMemory(length);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory.length(), length);
    std::memset(memory.data(), 0x5a, length);
    const volatile char* data = memory.data();
    EXPECT_DEATH((void)data[roundedToPages(length)], "");
}

TEST_P(Lengths, FileMemoryFaultsPastTheEndOfTheFile) {
    const size_t length = GetParam();
    FileDescriptor file = fileOf(length);
    GuardedMapping memory =
        GuardedMapping::ofFile(file.get(), length, GuardedMapping::FirstUse::Writing);
    file.reset();
    ASSERT_TRUE(memory);
    std::memset(memory.data(), 0x5a, length);
    const volatile char* data = memory.data();
    EXPECT_DEATH((void)data[roundedToPages(length)], "");
}

// Lengths of no byte, part of a page, exactly a page and more than one.
INSTANTIATE_TEST_SUITE_P(Memory, Lengths, testing::Values(0, 1, 4096, 4097, 3 * 4096 + 5));

// A volume converted into fewer bytes keeps only those: the page after them faults, the pages
// beyond are given back, and the bytes kept are untouched.
TEST(Shrink, KeepsTheFirstBytesAndGuardsThePageAfterThem) {
    const size_t kept = 4096 + 10;
    GuardedMapping memory = GuardedMapping::privateMemory(4 * 4096);
    ASSERT_TRUE(memory);
    std::memset(memory.data(), 0x5a, memory.length());
    memory.shrink(kept);
    EXPECT_EQ(memory.length(), kept);
    EXPECT_EQ(memory.data()[kept - 1], 0x5a);
    const volatile char* data = memory.data();
    EXPECT_DEATH((void)data[roundedToPages(kept)], "");
    EXPECT_FALSE(isMapped(memory.data() + roundedToPages(kept) + pageSize()));
    memory.shrink(2 * kept);
    EXPECT_EQ(memory.length(), kept);
}

TEST(FileMemory, IsSharedWithEveryOtherMappingOfTheFile) {
    FileDescriptor file = fileOf(12);
    GuardedMapping writer =
        GuardedMapping::ofFile(file.get(), 12, GuardedMapping::FirstUse::Writing);
    GuardedMapping reader =
        GuardedMapping::ofFile(file.get(), 12, GuardedMapping::FirstUse::Reading);
    file.reset();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(reader);
    std::memcpy(writer.data(), "shared bytes", 12);
    EXPECT_EQ(std::string(reader.data(), 12), "shared bytes");
}

TEST(Owner, UnmapsItsMemoryWhenItGoes) {
    char* data = nullptr;
    {
        const GuardedMapping memory = GuardedMapping::privateMemory(100);
        data = memory.data();
        EXPECT_TRUE(isMapped(data));
    }
    EXPECT_FALSE(isMapped(data));
}

TEST(Owner, HandsOutReleasedMemoryUntilAnOwnerAdoptsIt) {
    GuardedMapping memory = GuardedMapping::privateMemory(100);
    char* data = memory.release();
    EXPECT_FALSE(memory);
    EXPECT_TRUE(isMapped(data));
    { const GuardedMapping adopted = GuardedMapping::adopt(data, 100); }
    EXPECT_FALSE(isMapped(data));
}

TEST(Owner, MovesItsMemoryAndUnmapsWhatItHeldBefore) {
    GuardedMapping first = GuardedMapping::privateMemory(100);
    GuardedMapping second = GuardedMapping::privateMemory(100);
    char* firstData = first.data();
    char* secondData = second.data();
    second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(second.data(), firstData);
    EXPECT_FALSE(isMapped(secondData));
    const GuardedMapping third(std::move(second));
    EXPECT_EQ(third.data(), firstData);
    EXPECT_TRUE(isMapped(firstData));
}

} // namespace
