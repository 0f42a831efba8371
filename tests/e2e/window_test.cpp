// The real viewer in its window, on an X server of the test program's own: keys typed with xdotool,
// the window read back through Xlib, the console read while the viewer runs, the window closed as a
// window manager closes it.  Each test is one run of the viewer.
//
// After a batch of keys a test waits for the line of each key, then for the viewer to finish
// drawing (ViewerSession::settledPicture): a frame takes llvmpipe up to a second or two, and
// the states that a batch passes through may be drawn on the way.

#include "viewer_session.h"

#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

#include <gtest/gtest.h>

#include "dicom_fixture.h"
#include "import_report.h"
#include "picture_check.h"

using quorlyn_e2e::alike;
using quorlyn_e2e::importReport;
using quorlyn_e2e::Picture;
using quorlyn_e2e::ViewerSession;
using quorlyn_fixture::DicomFixture;
using quorlyn_fixture::ScratchDirectory;
using quorlyn_picture::LitExtent;
using quorlyn_picture::litExtent;
using quorlyn_picture::litFraction;
using quorlyn_test::ProcessResult;
using quorlyn_test::savePicture;
using quorlyn_test::splitLines;
using quorlyn_window::kDrawnLevel;

namespace {

[[maybe_unused]] ::testing::Environment* const privateDisplay =
    ::testing::AddGlobalTestEnvironment(new quorlyn_e2e::PrivateDisplay);

const std::string kSamples = std::string(QUORLYN_SOURCE_DIR) + "/data/samples/";

std::string writeText(const ScratchDirectory& dir, const std::string& name,
                      const std::string& text) {
    std::ofstream(dir.file(name)) << text;
    return dir.file(name);
}

// --- Volumes of blocks ----------------------------------------------------------------------
//
// 64 x 32 x 16 volumes with blocks side by side along x on a background.  Equalization gives
// every value the level of the largest value present at or below it, so a threshold hides
// the blocks below the largest block value at or below it.  The last block reaches the right
// face, so that one slice of it is still seen when the clipping plane stands at its last
// position.

const int kColumns = 64;
const int kRows = 32;
const int kFrames = 16;

struct Block {
    int x0, x1; // columns, x1 exclusive
    int value;
};

struct BlockVolume {
    std::vector<Block> blocks;
    int background;
    bool bytes; // 8 bits allocated, else 16
};

// Signed, of the values 0, 1, 23, 29 and 30 (the largest) on -1000: each threshold the keys
// reach has a block of its own value and so its own set of blocks shown: 23 (the start) the
// last three, 1 all but the first, 0 all, 29 the last two, 30 the last.
const BlockVolume kSignedBlocks = {
    {{2, 10, 0}, {14, 22, 1}, {26, 34, 23}, {38, 46, 29}, {50, 64, 30}}, -1000, false};
enum BlockName { kZero, kOne, kTwentyThree, kTwentyNine, kThirty };

// 8 bits, of the values 5 and 10 (the largest) on 0: every value lies below the usual start
// threshold, 23.
const BlockVolume kByteBlocks = {{{26, 34, 5}, {50, 64, 10}}, 0, true};

std::string writeBlockVolume(const ScratchDirectory& dir, const BlockVolume& volume) {
    std::vector<int> samples(size_t(kColumns) * kRows * kFrames, volume.background);
    for (int z = 2; z < 14; ++z) {
        for (int y = 8; y < 24; ++y) {
            for (const Block& block : volume.blocks) {
                for (int x = block.x0; x < block.x1; ++x) {
                    samples[size_t(x) + size_t(kColumns) * (size_t(y) + size_t(kRows) * z)] =
                        block.value;
                }
            }
        }
    }
    DicomFixture f;
    f.columns = kColumns;
    f.rows = kRows;
    f.frames = kFrames;
    if (volume.bytes) {
        f.bitsAllocated = f.bitsStored = 8;
        f.highBit = 7;
        f.pixelBytes.assign(samples.begin(), samples.end());
    } else {
        f.pixelRepresentation = volume.background < 0 ? 1 : 0;
        f.pixelBytes = quorlyn_fixture::littleEndianWords(
            std::vector<int16_t>(samples.begin(), samples.end()));
    }
    const std::string path = dir.file("blocks.dcm");
    EXPECT_TRUE(quorlyn_fixture::writeDicom(path, f));
    return path;
}

// The block volume as reference and floating volume, registered by the identity.
std::vector<std::string> blockArguments(const ScratchDirectory& dir,
                                        const BlockVolume& volume = kSignedBlocks) {
    const std::string path = writeBlockVolume(dir, volume);
    return {path, path, writeText(dir, "identity.txt", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n")};
}

// The unrotated box fills the 600 x 600 window across (its longest side, x) and the middle
// half of it down (y, half as long); the blocks fill the middle half of y.  A strip well
// inside a block, clear of the edges that linear filtering blurs.  The background is drawn
// black, 0, and the dimmest block at about 7 levels.
const int kBlackLevel = 2;

double litInBlock(const Picture& p, const Block& b) {
    const double pixelsPerColumn = p.width / double(kColumns);
    return litFraction(p, int((b.x0 + 1.5) * pixelsPerColumn), p.height / 2 - 30,
                       int((b.x1 - 1.5) * pixelsPerColumn), p.height / 2 + 30, kBlackLevel);
}

bool blockShown(const Picture& p, const Block& b) {
    return litInBlock(p, b) > 0.95;
}

bool blockHidden(const Picture& p, const Block& b) {
    return litInBlock(p, b) < 0.02;
}

bool blockShown(const Picture& p, BlockName name) {
    return blockShown(p, kSignedBlocks.blocks[name]);
}

bool blockHidden(const Picture& p, BlockName name) {
    return blockHidden(p, kSignedBlocks.blocks[name]);
}

// Which blocks of the volume a picture must show: one flag per block, in order.
std::function<bool(const Picture&)> showing(const BlockVolume& volume, std::vector<bool> shown) {
    return [volume, shown](const Picture& p) {
        for (size_t i = 0; i < volume.blocks.size(); ++i) {
            const Block& b = volume.blocks[i];
            if (shown[i] ? !blockShown(p, b) : !blockHidden(p, b)) {
                return false;
            }
        }
        return true;
    };
}

std::function<bool(const Picture&)> showing(std::vector<bool> shown) {
    return showing(kSignedBlocks, std::move(shown));
}

std::function<bool(const Picture&)> alikeTo(const Picture& wanted) {
    return [wanted](const Picture& p) { return alike(p, wanted); };
}

std::function<bool(const Picture&)> unlike(const Picture& other) {
    return [other](const Picture& p) { return p.width == other.width && !alike(p, other); };
}

// A session on a block volume, its window open and its first picture drawn.
class BlockViewer : public ::testing::Test {
  protected:
    void SetUp() override { open(kSignedBlocks); }

    void open(const BlockVolume& volume) {
        viewer_ = std::make_unique<ViewerSession>(blockArguments(dir_, volume));
        ASSERT_TRUE(viewer_->waitForWindow()) << viewer_->err();
        first_ = viewer_->firstPicture();
        ASSERT_FALSE(first_.empty()) << "no first picture";
    }

    void TearDown() override {
        if (HasFailure() && viewer_ != nullptr) {
            std::cerr << "last picture: " << savePicture(viewer_->capture(), "last") << "\n";
        }
    }

    // Presses the keys and checks the picture drawn after the last.
    ::testing::AssertionResult keysThenPicture(const std::vector<std::string>& keys,
                                               const std::function<bool(const Picture&)>& wanted,
                                               Picture* seen = nullptr) {
        std::string failure;
        const Picture picture = viewer_->pictureAfterKeys(keys, &failure);
        if (seen != nullptr) {
            *seen = picture;
        }
        if (picture.empty()) {
            return ::testing::AssertionFailure() << failure;
        }
        if (!wanted(picture)) {
            return ::testing::AssertionFailure()
                   << "unexpected picture: " << savePicture(picture, "unexpected");
        }
        return ::testing::AssertionSuccess();
    }

    static std::vector<std::string> times(const std::string& key, int count) {
        return std::vector<std::string>(size_t(count), key);
    }

    ScratchDirectory dir_;
    std::unique_ptr<ViewerSession> viewer_;
    Picture first_;
};

// --- Start-up -----------------------------------------------------------------------------

TEST(StartUp, ReportsInOrderOpensTheWindowAndEndsWithStatusZeroWhenClosed) {
    ScratchDirectory dir;
    const std::string reference = kSamples + "enhanced_mr_64x64x6.dcm";
    const std::string floating = kSamples + "emri_small.dcm";
    const std::string matrix = writeText(dir, "matrix.txt", "1 0 0 10\n0 1 0 -5\n0 0 1 0\n0 0 0 1");
    // Arguments after the third are the window toolkit's; these mean nothing to it.
    ViewerSession viewer({reference, floating, matrix, "-extra", "x"});
    ASSERT_TRUE(viewer.waitForWindow()) << viewer.err();
    // The window opens at its size: no frame is drawn at another one first.
    const Picture earliest = viewer.earliestPicture();
    EXPECT_EQ(earliest.width, 600);
    EXPECT_EQ(earliest.height, 600);
    const Picture first = viewer.firstPicture();
    ASSERT_FALSE(first.empty()) << "no first picture";
    int x = -1;
    int y = -1;
    ASSERT_TRUE(viewer.position(&x, &y));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 10);

    const ProcessResult& result = viewer.close();
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    const std::string console = importReport(reference) + importReport(floating) +
                                "Co-register matrix\n"
                                "1 0 0 10 \n"
                                "0 1 0 -5 \n"
                                "0 0 1 0 \n"
                                "0 0 0 1 \n";
    ASSERT_EQ(result.out.substr(0, console.size()), console);
    const std::vector<std::string> rest = splitLines(result.out.substr(console.size()));
    ASSERT_EQ(rest.size(), 5u) << result.out.substr(console.size());
    EXPECT_EQ(rest[0].rfind("OpenGL version supported by this platform: ", 0), 0u);
    EXPECT_GT(rest[0].size(), std::string("OpenGL version supported by this platform: ").size());
    for (size_t i = 1; i < rest.size(); ++i) {
        EXPECT_EQ(rest[i], "Shader compiled");
    }
}

// The value of one variable in the environment the process started with last; "unset" when
// it has none.  The C library may cut GLIBC_TUNABLES short there after its first tunable.
std::string environmentOf(pid_t pid, const std::string& name) {
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string prefix = name + "=";
    std::string entry;
    while (std::getline(environ, entry, '\0')) {
        if (entry.rfind(prefix, 0) == 0) {
            return entry.substr(prefix.size());
        }
    }
    return "unset";
}

struct TunablesCase {
    const char* name;
    const char* given;   // nullptr: not set
    const char* running; // how the value starts
};

void PrintTo(const TunablesCase& c, std::ostream* os) {
    *os << c.name;
}

class StartUpTunables : public testing::TestWithParam<TunablesCase> {};

// The viewer starts once more with huge pages for the C library's large allocations, put
// before the tunables already set (the unit test checks that they stay), and keeps the user's
// own choice of that one.
TEST_P(StartUpTunables, AddHugePagesToWhatTheUserSet) {
    const TunablesCase& c = GetParam();
    ScratchDirectory dir;
    std::vector<std::string> environment;
    if (c.given != nullptr) {
        environment.push_back(std::string("GLIBC_TUNABLES=") + c.given);
    }
    ViewerSession viewer(blockArguments(dir), QUORLYN_SOURCE_DIR, environment);
    ASSERT_TRUE(viewer.waitForWindow()) << viewer.err();
    EXPECT_EQ(environmentOf(viewer.pid(), "GLIBC_TUNABLES").rfind(c.running, 0), 0u);
    EXPECT_EQ(viewer.close().exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, StartUpTunables,
    testing::Values(TunablesCase{"unset", nullptr, "glibc.malloc.hugetlb=1"},
                    TunablesCase{"others_set", "glibc.malloc.perturb=0", "glibc.malloc.hugetlb=1"},
                    TunablesCase{"users_choice_kept", "glibc.malloc.hugetlb=0",
                                 "glibc.malloc.hugetlb=0"}),
    [](const testing::TestParamInfo<TunablesCase>& info) { return std::string(info.param.name); });

TEST(StartUp, WithoutShadersReportsThemMissingAndStillRunsUntilClosed) {
    ScratchDirectory dir;
    ScratchDirectory elsewhere;
    ViewerSession viewer(blockArguments(dir), elsewhere.path());
    ASSERT_TRUE(viewer.waitForWindow()) << viewer.err();
    ASSERT_TRUE(viewer.pressKey("b"));
    EXPECT_EQ(viewer.waitForBlenderLines(1), std::vector<std::string>{"blender: 0.6"});
    const ProcessResult& result = viewer.close();
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(splitLines(result.err), std::vector<std::string>(4, "Shader not found!"));
}

TEST(StartUp, EndsWithOneLineBeforeDrawingWhenTheContextLacksOpenGl30) {
    ScratchDirectory dir;
    std::vector<std::string> arguments = blockArguments(dir);
    quorlyn_test::ProcessOptions options;
    options.extraEnv = {"MESA_GL_VERSION_OVERRIDE=2.1", "ASAN_OPTIONS=detect_leaks=0"};
    std::vector<std::string> argv = {QUORLYN_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProcessResult result = quorlyn_test::runProcess(argv, options);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_EQ(result.err, "QUOR-LYN needs OpenGL 3.0, which this platform does not offer\n");
    EXPECT_NE(result.out.find("OpenGL version supported by this platform: 2.1"), std::string::npos);
    EXPECT_EQ(result.out.find("Shader"), std::string::npos) << result.out;
}

// --- The console of the keys -----------------------------------------------------------------

TEST(Keys, EachHandledKeyPrintsTheBlendingFactorOnceAndOtherKeysNothing) {
    ScratchDirectory dir;
    ViewerSession viewer(blockArguments(dir));
    ASSERT_TRUE(viewer.waitForWindow()) << viewer.err();
    // Unhandled keys sit between handled ones: a line of theirs would come before the next
    // handled key's and shift every line after it.  F1 and Up reach no callback at all.
    ASSERT_TRUE(viewer.pressKeys(
        {"x", "n", "1", "n", "Escape", "n", "space", "N", "F1", "n", "Up", "n", "Delete", "n"}));
    ASSERT_TRUE(viewer.pressKeys({"b", "b", "B", "b", "b"}));
    ASSERT_TRUE(viewer.pressKeys({"b", "b", "b", "B", "b", "b", "c"}));
    // Every other key of the table, both cases: 22 lines, all of the last factor.
    ASSERT_TRUE(viewer.pressKeys({"w", "W", "s",    "S",     "q", "Q",    "e",     "E",
                                  "a", "A", "d",    "D",     "r", "R",    "o",     "O",
                                  "p", "P", "plus", "minus", "k", "plus", "minus", "z"}));
    // The blending steps are taken in double precision: five steps down from 0.5 leave a
    // remainder that float arithmetic would not, and five steps up from 0 land on 0.5.
    std::vector<std::string> expected = {
        "blender: 0.4", "blender: 0.3", "blender: 0.2", "blender: 0.1", "blender: 1.63913e-08",
        "blender: 0",   "blender: 0",   "blender: 0.1", "blender: 0.2", "blender: 0.3",
        "blender: 0.4", "blender: 0.5", "blender: 0.6", "blender: 0.7", "blender: 0.8",
        "blender: 0.9", "blender: 1",   "blender: 1"};
    expected.insert(expected.end(), 22, "blender: 1");
    EXPECT_EQ(viewer.waitForBlenderLines(expected.size()), expected);
    const ProcessResult& result = viewer.close();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(viewer.blenderLines(), expected);
}

// --- What the keys show ---------------------------------------------------------------------

TEST_F(BlockViewer, StartsWithTheThresholdAtTwentyThree) {
    EXPECT_TRUE(showing({false, false, true, true, true})(first_));
}

// 25 presses of "-" from 23 reach 0 and stay there: one "+" then gives 1, not -1.  Past the
// volume's largest value, 30, "+" changes nothing, and the first "-" after it shows 29 at once.
TEST_F(BlockViewer, ThresholdKeysStopAtZeroAndAtTheLargestValue) {
    ASSERT_TRUE(keysThenPicture(times("minus", 22), showing({false, true, true, true, true})));
    EXPECT_TRUE(keysThenPicture(times("minus", 3), showing({true, true, true, true, true})));
    EXPECT_TRUE(keysThenPicture({"plus"}, showing({false, true, true, true, true})));
    Picture largest;
    EXPECT_TRUE(
        keysThenPicture(times("plus", 29), showing({false, false, false, false, true}), &largest));
    EXPECT_TRUE(keysThenPicture(times("plus", 3), alikeTo(largest)));
    EXPECT_TRUE(keysThenPicture({"minus"}, showing({false, false, false, true, true})));
}

TEST_F(BlockViewer, LeftClipPlaneMovesWithOAndPWithinTheVolume) {
    // 36 slices in: the block of 23 is cut away, the last two stay.
    ASSERT_TRUE(keysThenPicture(times("o", 36), showing({false, false, false, true, true})));
    EXPECT_TRUE(keysThenPicture(times("p", 36), alikeTo(first_)));
    // Past the last slice nothing is left; one "p" back shows the last slice of the block
    // that reaches the right face, which a plane left beyond the volume would not.
    EXPECT_TRUE(keysThenPicture(times("o", kColumns + 6),
                                [](const Picture& p) { return litExtent(p, 0).empty(); }));
    EXPECT_TRUE(keysThenPicture({"p"}, [](const Picture& p) {
        const LitExtent lit = litExtent(p, kBlackLevel);
        return !lit.empty() && lit.x0 >= p.width - 2 * p.width / kColumns && lit.x1 == p.width;
    }));
    // At the first slice "p" keeps the plane at the volume's left face: 28 slices from there
    // cut into the block of 23.
    EXPECT_TRUE(keysThenPicture(times("p", kColumns + 3), alikeTo(first_)));
    EXPECT_TRUE(keysThenPicture(times("o", 28), [](const Picture& p) {
        return !blockShown(p, kTwentyThree) && !blockHidden(p, kTwentyThree);
    }));
}

TEST_F(BlockViewer, RGivesBackTheUnturnedPictureAndKeepsThresholdBlendAndClip) {
    ASSERT_TRUE(keysThenPicture({"w", "w", "q", "a", "a", "a"}, unlike(first_)));
    EXPECT_TRUE(keysThenPicture({"r"}, alikeTo(first_)));

    // Twelve slices in and threshold 0: the first block, cut away, is the only one not shown.
    std::vector<std::string> keys = times("o", 12);
    const std::vector<std::string> down = times("minus", 23);
    keys.insert(keys.end(), down.begin(), down.end());
    keys.push_back("n");
    Picture unturned;
    ASSERT_TRUE(keysThenPicture(keys, showing({false, true, true, true, true}), &unturned));
    ASSERT_TRUE(keysThenPicture({"s", "e"}, unlike(unturned)));
    EXPECT_TRUE(keysThenPicture({"r"}, alikeTo(unturned)));
    EXPECT_EQ(viewer_->blenderLines().back(), "blender: 0.4");
}

// Each upper-case key undone by the lower-case key of the opposite step, and the other way
// round: the first picture comes back only when both moved by the same step.
struct OppositeKeys {
    const char* forward;
    const char* back;
    int presses;
};

void PrintTo(const OppositeKeys& k, std::ostream* os) {
    *os << k.forward << "/" << k.back;
}

TEST_F(BlockViewer, UpperCaseKeysActLikeLowerCase) {
    // The clip keys move by one slice: 28 of them cut into the first block shown.
    const OppositeKeys pairs[] = {{"W", "s", 1}, {"w", "S", 1}, {"Q", "e", 1},  {"q", "E", 1},
                                  {"A", "d", 1}, {"a", "D", 1}, {"O", "p", 28}, {"o", "P", 28}};
    for (const OppositeKeys& keys : pairs) {
        SCOPED_TRACE(::testing::PrintToString(keys));
        ASSERT_TRUE(keysThenPicture(times(keys.forward, keys.presses), unlike(first_)));
        ASSERT_TRUE(keysThenPicture(times(keys.back, keys.presses), alikeTo(first_)));
    }
    ASSERT_TRUE(keysThenPicture({"w"}, unlike(first_)));
    EXPECT_TRUE(keysThenPicture({"R"}, alikeTo(first_)));
}

// The picture stretches with the window (the projection stays -1 .. 1 on both axes): at
// 800 x 400 the box spans 4/3 as far across and 2/3 as far down as at 600 x 600.
TEST_F(BlockViewer, ResizedWindowIsDrawnWholeAtItsNewSize) {
    const LitExtent before = litExtent(first_, kDrawnLevel);
    ASSERT_TRUE(viewer_->resize(800, 400));
    const Picture resized = viewer_->settledPicture();
    ASSERT_EQ(resized.width, 800);
    ASSERT_EQ(resized.height, 400);
    // Two pixels either way: the edges fall on other pixel centres at the new size.
    const LitExtent after = litExtent(resized, kDrawnLevel);
    EXPECT_NEAR(after.x0, before.x0 * 4.0 / 3.0, 2.0);
    EXPECT_NEAR(after.x1, before.x1 * 4.0 / 3.0, 2.0);
    EXPECT_NEAR(after.y0, before.y0 * 2.0 / 3.0, 2.0);
    EXPECT_NEAR(after.y1, before.y1 * 2.0 / 3.0, 2.0);
    EXPECT_TRUE(showing({false, false, true, true, true})(resized))
        << savePicture(resized, "resized");
}

class ByteBlockViewer : public BlockViewer {
  protected:
    void SetUp() override { open(kByteBlocks); }
};

// A volume whose values all lie below 23 is shown from its smallest value on, and the
// threshold keys start from there: no key jumps to the top of the range.
TEST_F(ByteBlockViewer, ThresholdStartsAtTheSmallestValueWhenAllLieBelowTwentyThree) {
    EXPECT_TRUE(showing(kByteBlocks, {true, true})(first_));
    EXPECT_TRUE(keysThenPicture({"minus"}, alikeTo(first_)));
    Picture largest;
    EXPECT_TRUE(keysThenPicture(times("plus", 10), showing(kByteBlocks, {false, true}), &largest));
    EXPECT_TRUE(keysThenPicture(times("plus", 2), alikeTo(largest)));
    EXPECT_TRUE(keysThenPicture({"minus"}, showing(kByteBlocks, {true, true})));
}

} // namespace
