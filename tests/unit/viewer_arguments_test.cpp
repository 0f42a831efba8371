// The viewer's arguments after its three files: --float-colors taken out, the rest left in
// order for the window toolkit.

#include "viewer/viewerArguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One accepted command line: the words added to it, the words that must remain, and the colour map
// that must be picked out, or nullopt when no option is given.
struct ArgumentsCase {
    const char* label;
    std::vector<std::string> extra; // after the program's name and three files
    std::vector<std::string> left;  // what glutInit receives after the three files
    std::optional<ColourMap> floatColours;
};

// Runs the extraction on a writable argument vector, ended by the null pointer as main's is.
struct Taken {
    // The fields hold the function's return value, the words from index 4 up to the new argc, the
    // parsed map, and whether a null pointer still stands at argv[argc].
    bool accepted;
    std::vector<std::string> left;
    std::optional<ColourMap> floatColours;
    bool endsWithNull;
};

// Builds the command line, runs the extraction on it and copies the outcome out, since argv points
// into the local strings and both end with this call.
Taken take(const std::vector<std::string>& extra) {
    std::vector<std::string> words = {"quorlyn", "ref.dcm", "float.dcm", "matrix.txt"};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        // Pointers are taken only once all words are in place, because a growing vector can move
        // its strings and leave them dangling.
        argv.push_back(&word[0]);
    }
    // The null pointer is not counted in argc, just as for main.
    argv.push_back(nullptr);
    int argc = int(words.size());
    Taken taken{};
    taken.accepted = takeFloatColoursOption(&argc, argv.data(), &taken.floatColours);
    // Indices 0 to 3 are the program's name and the three files; with argc back at 4 nothing is
    // left.
    for (int i = 4; i < argc; ++i) {
        taken.left.push_back(argv[size_t(i)]);
    }
    // The terminator has to move down with the words: taking two out of six leaves argc at 4, and
    // argv[4] must then be null.
    taken.endsWithNull = argv[size_t(argc)] == nullptr;
    return taken;
}

class ViewerArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(ViewerArguments, TakeTheColoursAndLeaveTheRestInOrder) {
    const ArgumentsCase& c = GetParam();
    // An accepted command line must print nothing to the error stream.
    testing::internal::CaptureStderr();
    const Taken taken = take(c.extra);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_TRUE(taken.accepted);
    EXPECT_EQ(taken.left, c.left);
    EXPECT_EQ(taken.floatColours, c.floatColours);
    EXPECT_TRUE(taken.endsWithNull);
}

// The name may follow as its own word or after an equals sign. In LastOneCounts both forms appear:
// both are removed and the later one, tint, wins.
INSTANTIATE_TEST_SUITE_P(
    ViewerArguments, ViewerArguments,
    testing::Values(
        ArgumentsCase{"None", {}, {}, std::nullopt},
        ArgumentsCase{"ToolkitOnly",
                      {"-display", ":3", "-gldebug"},
                      {"-display", ":3", "-gldebug"},
                      std::nullopt},
        ArgumentsCase{"ColoursAlone", {"--float-colors", "hot"}, {}, ColourMap::Hot},
        ArgumentsCase{"WithEquals", {"--float-colors=rainbow"}, {}, ColourMap::Rainbow},
        ArgumentsCase{"AmongToolkitArguments",
                      {"-display", ":3", "--float-colors", "grey", "-gldebug"},
                      {"-display", ":3", "-gldebug"},
                      ColourMap::Grey},
        ArgumentsCase{"LastOneCounts",
                      {"--float-colors", "hot", "-iconic", "--float-colors=tint"},
                      {"-iconic"},
                      ColourMap::Tint},
        // Only the exact option: a longer word is the toolkit's business.
        ArgumentsCase{"LongerWordIsLeft", {"--float-colorsX"}, {"--float-colorsX"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// The expected line is written without its newline, which the test adds.
struct RefusalCase {
    const char* label;
    std::vector<std::string> extra;
    const char* line;
};

class ViewerArgumentsRefusal : public testing::TestWithParam<RefusalCase> {};

// The whole captured text is compared, so a second message or a missing newline fails too.
TEST_P(ViewerArgumentsRefusal, SaysWhyInOneLine) {
    testing::internal::CaptureStderr();
    const Taken taken = take(GetParam().extra);

    EXPECT_FALSE(taken.accepted);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(GetParam().line) + "\n");
}

// An empty name after the equals sign is an unknown name and is quoted as ''. An option that is
// the last word has no name at all and gets a different message.
INSTANTIATE_TEST_SUITE_P(
    ViewerArguments, ViewerArgumentsRefusal,
    testing::Values(
        RefusalCase{"UnknownName",
                    {"--float-colors", "purple"},
                    "--float-colors: unknown colour map 'purple' (one of grey, tint, hot, "
                    "rainbow)"},
        RefusalCase{"EmptyName",
                    {"--float-colors="},
                    "--float-colors: unknown colour map '' (one of grey, tint, hot, rainbow)"},
        RefusalCase{"NameMissing",
                    {"-iconic", "--float-colors"},
                    "--float-colors needs a colour map (one of grey, tint, hot, rainbow)"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
