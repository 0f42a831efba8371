// The viewer on volumes beyond what the GL holds.  A volume with more slices than the GL's
// largest 3D texture (2048 on llvmpipe) is averaged to fit: its window shows it, and one line
// per volume says what was done.  A volume whose texture the GL refuses ends start-up with one
// line and status 1 before the window shows anything.

#include "viewer_session.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom_fixture.h"

using quorlyn_e2e::Picture;
using quorlyn_e2e::ViewerSession;
using quorlyn_fixture::DicomFixture;
using quorlyn_fixture::ScratchDirectory;
using quorlyn_test::ProcessOptions;
using quorlyn_test::ProcessResult;

namespace {

[[maybe_unused]] ::testing::Environment* const privateDisplay =
    ::testing::AddGlobalTestEnvironment(new quorlyn_e2e::PrivateDisplay);

const char* const kIdentity = "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";

std::string writeMatrix(const ScratchDirectory& dir) {
    std::ofstream(dir.file("matrix.txt")) << kIdentity;
    return dir.file("matrix.txt");
}

// A cube of 64 mm whatever the counts: a ball of value 1000 on 0 in the middle.
std::string writeBall(const ScratchDirectory& dir, const std::string& name, uint16_t columns,
                      uint32_t frames) {
    DicomFixture fixture;
    fixture.columns = columns;
    fixture.rows = columns;
    fixture.frames = frames;
    const double side = 64.0;
    const double spacing[3] = {side / columns, side / columns, side / frames};
    std::copy(spacing, spacing + 3, fixture.spacing);
    std::vector<uint16_t> samples;
    samples.reserve(size_t(columns) * columns * frames);
    for (uint32_t z = 0; z < frames; ++z) {
        for (uint16_t y = 0; y < columns; ++y) {
            for (uint16_t x = 0; x < columns; ++x) {
                const double dx = (x + 0.5) * spacing[0] - 32, dy = (y + 0.5) * spacing[1] - 32,
                             dz = (z + 0.5) * spacing[2] - 32;
                samples.push_back(dx * dx + dy * dy + dz * dz <= 20.0 * 20.0 ? 1000 : 0);
            }
        }
    }
    fixture.pixelBytes = quorlyn_fixture::littleEndianWords(samples);
    EXPECT_TRUE(quorlyn_fixture::writeDicom(dir.file(name), fixture));
    return dir.file(name);
}

TEST(VolumeBeyondTheGlsLimits, IsAveragedToFitAndShown) {
    ScratchDirectory dir;
    const std::string volume = writeBall(dir, "thin_slices.dcm", 64, 2100);
    ViewerSession viewer({volume, volume, writeMatrix(dir)});
    ASSERT_TRUE(viewer.waitForWindow()) << viewer.err();

    const Picture first = viewer.firstPicture();
    const ProcessResult& result = viewer.close();

    EXPECT_FALSE(first.empty()) << "no first frame that shows something; stderr: " << result.err;
    EXPECT_EQ(result.err, "Reference volume: averaged along z from 2100 to 1050 samples to fit "
                          "the GL's largest 3D texture (2048 samples per axis)\n"
                          "Floating volume: averaged along z from 2100 to 1050 samples to fit "
                          "the GL's largest 3D texture (2048 samples per axis)\n");
}

// The largest address space the process has taken so far, from the kernel's record of it.
size_t peakAddressSpace(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string field;
    size_t kibibytes = 0;
    while (status >> field) {
        if (field == "VmPeak:" && status >> kibibytes) {
            return kibibytes * 1024;
        }
    }
    return 0;
}

// glibc gives each thread that allocates a heap of its own, reserving 64 MiB of address space
// apiece; the GL driver's threads allocate as they draw.  With one heap for all, the viewer's
// address space before its textures is what a drawn frame of a small pair shows, and the same
// again plus the samples of a larger reference.
const char* const kOneHeap = "MALLOC_ARENA_MAX=1";

#if defined(__SANITIZE_ADDRESS__)
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif

// The viewer's address space is limited to what it needs with a small pair, plus the large
// reference's samples and half of its texture (as many bytes again): the import fits, and the
// GL's allocation of the texture does not.  Measured on llvmpipe, the import needs up to 32 MiB
// less than the limit's base and the texture tips over anywhere in its first 96 MiB, so half of
// 128 MiB leaves room either way.
TEST(VolumeBeyondTheGlsLimits, RefusedByTheGlEndsStartUpWithALineAndStatusOne) {
    if (kSanitized) {
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space at start: no "
                        "limit leaves the viewer room to run";
    }
    ScratchDirectory dir;
    const std::string matrix = writeMatrix(dir);
    const std::string small = writeBall(dir, "small.dcm", 64, 16);
    const size_t referenceBytes = size_t(512) * 512 * 256 * 2;
    const std::string large = writeBall(dir, "large.dcm", 512, 256);
    size_t smallPairPeak = 0;
    {
        ViewerSession viewer({small, small, matrix}, QUORLYN_SOURCE_DIR, {kOneHeap});
        ASSERT_TRUE(viewer.waitForWindow()) << viewer.err();
        ASSERT_FALSE(viewer.firstPicture().empty()) << viewer.err();
        smallPairPeak = peakAddressSpace(viewer.pid());
        viewer.close();
    }
    ASSERT_GT(smallPairPeak, 0u);
    ProcessOptions options;
    options.workingDir = QUORLYN_SOURCE_DIR;
    options.extraEnv = {kOneHeap};
    options.addressSpaceLimit = smallPairPeak + referenceBytes + referenceBytes / 2;
    options.timeoutSeconds = quorlyn_e2e::kStepTimeoutSeconds;

    const ProcessResult result =
        quorlyn_test::runProcess({QUORLYN_EXECUTABLE, large, small, matrix}, options);

    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(result.err, "Reference volume cannot be shown: the GL refused its 512 x 512 x 256 "
                          "texture (out of memory)\n");
}

} // namespace
