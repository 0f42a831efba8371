/*
 * Loads pairs of shader files through Shaders::carregueShaders and checks two things: the program
 * that comes back, by asking the GL about it, and the console text printed on the way. Each load
 * runs under googletest's output capture, so the text of one load can be compared exactly. Where
 * the driver's wording matters, the expected text is rebuilt from the logs the GL still holds for
 * the program and its attached shaders, so no driver message is spelled out. The sources come
 * either from the viewer's ./shaders directory or from temporary files that the ShaderLoader
 * fixture writes and removes. A current GL context is needed throughout.
 */
#include "gl/shaders.h"
#include "gl_context.h"
#include "shader_objects.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

// The debugging helper is private: nothing in the viewer calls it.
class ShadersTestAccess {
  public:
    // Reaches the private member, which works only while Shaders grants access to a class of
    // exactly this name at global scope; moved into the anonymous namespace below, it would be a
    // different class.
    static int printOglError(Shaders& shaders, const char* file, int line) {
        return shaders.printOglError(file, line);
    }
};

namespace {

using quorlyn_test::attachedShader;
using quorlyn_test::shaderSource;

// Ends its lines in bare line feeds. The line-ending test depends on that, since it uses this text
// both to build its CRLF file and as the text the driver must hold.
const char* const kValidVertex = "#version 130\n"
                                 "void main() {\n"
                                 "    gl_Position = vec4(0.0);\n"
                                 "}\n";
// Reads nothing from the vertex stage, so it links with kValidVertex, and when its partner is
// broken or absent the link failure comes from the partner alone.
const char* const kValidFragment = "#version 130\n"
                                   "out vec4 color;\n"
                                   "void main() {\n"
                                   "    color = vec4(1.0);\n"
                                   "}\n";

struct LoadResult {
    GLuint program = 0;
    std::string out;
    std::string err;
};

// Both captures must end before the next load, as googletest allows one capture per stream at a
// time. The loader is destroyed on return while callers go on querying the program, so they rely
// on the program outliving it.
LoadResult loadCapturing(const char* vertexFileName, const char* fragmentFileName,
                         const std::string& fragmentDefines = std::string()) {
    LoadResult result;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Shaders shaders;
    result.program = shaders.carregueShaders(vertexFileName, fragmentFileName, fragmentDefines);
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

GLint shaderParameter(GLuint shader, GLenum name) {
    // A query that raises a GL error writes nothing, so a bad shader name reads as 0, which is
    // also GL_FALSE.
    GLint value = 0;
    glGetShaderiv(shader, name, &value);
    return value;
}

GLint programParameter(GLuint program, GLenum name) {
    GLint value = 0;
    glGetProgramiv(program, name, &value);
    return value;
}

std::string shaderLog(GLuint shader) {
    // The GL's length counts the terminator but is 0 when there is no log. The extra zeroed byte
    // keeps the buffer non-empty and terminated, so that case returns an empty string.
    std::vector<char> log(static_cast<size_t>(shaderParameter(shader, GL_INFO_LOG_LENGTH)) + 1);
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    return log.data();
}

std::string programLog(GLuint program) {
    std::vector<char> log(static_cast<size_t>(programParameter(program, GL_INFO_LOG_LENGTH)) + 1);
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    return log.data();
}

// An empty log adds no blank line: "" stays "", while "x" becomes "x\n".
std::string logLine(const std::string& log) {
    return log.empty() ? "" : log + "\n";
}

std::string statusLine(GLuint shader) {
    return shaderParameter(shader, GL_COMPILE_STATUS) ? "Shader compiled\n"
                                                      : "Shader not compiled\n";
}

// The console a load must show, rebuilt from what the GL itself holds: each shader's log
// and status line, vertex shader first, then the program's log.
std::string expectedConsole(GLuint program) {
    // Needs both shaders still attached after linking. For a detached one the lookup gives 0,
    // which would read as an empty log and a "Shader not compiled" line.
    const GLuint vertex = attachedShader(program, GL_VERTEX_SHADER);
    const GLuint fragment = attachedShader(program, GL_FRAGMENT_SHADER);
    return logLine(shaderLog(vertex)) + statusLine(vertex) + logLine(shaderLog(fragment)) +
           statusLine(fragment) + logLine(programLog(program));
}

class ShaderLoader : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp requires the six trailing X's and overwrites them in place, hence the mutable
        // string; only afterwards does it hold the real directory name.
        std::string pattern = testing::TempDir() + "quorlyn_shaders_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }

    void TearDown() override {
        for (const std::string& file : files) {
            std::remove(file.c_str());
        }
        // rmdir removes only an empty directory, so the files go first. A test that creates a file
        // here without writeFile would leave the directory behind.
        rmdir(dir.c_str());
    }

    std::string writeFile(const std::string& name, const std::string& text) {
        const std::string path = dir + "/" + name;
        // Binary mode keeps "\r\n" byte for byte. The temporary stream closes at the end of this
        // statement, so the text is on disk before a loader opens the path.
        std::ofstream(path, std::ios::binary) << text;
        files.push_back(path);
        return path;
    }

    std::string dir;
    std::vector<std::string> files;
};

// The paths are relative, so the tests must run from the directory that holds shaders/.
struct RealProgram {
    const char* vertex;
    const char* fragment;
    const char* fragmentDefines;
};

class RealShaderFiles : public ::testing::TestWithParam<RealProgram> {};

TEST_P(RealShaderFiles, CompileAndLinkWithOnlyTheStatusLines) {
    const LoadResult load =
        loadCapturing(GetParam().vertex, GetParam().fragment, GetParam().fragmentDefines);

    ASSERT_TRUE(glIsProgram(load.program));
    EXPECT_EQ(programParameter(load.program, GL_LINK_STATUS), GL_TRUE) << programLog(load.program);
    // Warnings count as faults: the driver's logs must stay empty.
    EXPECT_EQ(load.out, "Shader compiled\nShader compiled\n");
    EXPECT_EQ(load.err, "");
    // The shaders stay attached after linking, which attachedShader and expectedConsole depend on
    // in the other tests.
    EXPECT_EQ(programParameter(load.program, GL_ATTACHED_SHADERS), 2);
    // Starts at a value no program can have, so a query that wrote nothing could not pass for 0.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0) << "the loader must not make the program current";
}

// The last two rows compile the same files without and with FLOAT_COLOURS_CONSTANT, so both forms
// have to build without a warning.
INSTANTIATE_TEST_SUITE_P(
    Viewer, RealShaderFiles,
    ::testing::Values(
        RealProgram{"./shaders/position_is_color.vert", "./shaders/position_is_color.frag", ""},
        RealProgram{"./shaders/raytrace.vert", "./shaders/castregister_with_planar_clipping.frag",
                    ""},
        RealProgram{"./shaders/raytrace.vert", "./shaders/castregister_with_planar_clipping.frag",
                    "#define FLOAT_COLOURS_CONSTANT\n"}));

TEST_F(ShaderLoader, LoadingThePairTwiceGivesTwoPrograms) {
    const std::string vertex = writeFile("a.vert", kValidVertex);
    const std::string fragment = writeFile("a.frag", kValidFragment);

    const GLuint first = loadCapturing(vertex.c_str(), fragment.c_str()).program;
    const GLuint second = loadCapturing(vertex.c_str(), fragment.c_str()).program;

    // Checked after the second load, so a load that deleted the earlier program of the same files
    // would fail here.
    EXPECT_TRUE(glIsProgram(first));
    EXPECT_TRUE(glIsProgram(second));
    EXPECT_NE(first, second);
}

TEST_F(ShaderLoader, CarriageReturnLineFeedReachesTheDriverAsLineFeed) {
    const std::string withLineFeeds = kValidVertex;
    std::string withCrLf;
    for (char c : withLineFeeds) {
        // The four line ends turn 58 characters into 62 in the file. The driver must hold 58
        // again, which makes its source length 59 with the terminator.
        withCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const std::string vertex = writeFile("crlf.vert", withCrLf);
    const std::string fragment = writeFile("crlf.frag", kValidFragment);

    const LoadResult load = loadCapturing(vertex.c_str(), fragment.c_str());

    const GLuint shader = attachedShader(load.program, GL_VERTEX_SHADER);
    EXPECT_EQ(shaderSource(shader), withLineFeeds);
    // The length counts the terminator: nothing follows the last character.
    EXPECT_EQ(shaderParameter(shader, GL_SHADER_SOURCE_LENGTH),
              static_cast<GLint>(withLineFeeds.size() + 1));
    EXPECT_EQ(load.out, "Shader compiled\nShader compiled\n");
}

TEST_F(ShaderLoader, CompileErrorPrintsLogThenStatusAndStillLinks) {
    const std::string vertex = writeFile("broken.vert", "#version 130\n"
                                                        "void main() {\n"
                                                        "    gl_Position = undeclared;\n"
                                                        "}\n");
    const std::string fragment = writeFile("fine.frag", kValidFragment);

    const LoadResult load = loadCapturing(vertex.c_str(), fragment.c_str());

    ASSERT_TRUE(glIsProgram(load.program));
    const GLuint shader = attachedShader(load.program, GL_VERTEX_SHADER);
    EXPECT_EQ(shaderParameter(shader, GL_COMPILE_STATUS), GL_FALSE);
    const std::string log = shaderLog(shader);
    EXPECT_NE(log, "");
    // rfind from position 0 tests for a prefix. It fixes the order of log and status lines
    // independently of expectedConsole; the program's log may follow.
    EXPECT_EQ(load.out.rfind(log + "\nShader not compiled\nShader compiled\n", 0), 0u) << load.out;
    EXPECT_EQ(load.out, expectedConsole(load.program));
    EXPECT_EQ(programParameter(load.program, GL_LINK_STATUS), GL_FALSE);
    EXPECT_EQ(load.err, "");
}

// A fragment shader that compiles only with PAINT_RED defined, and then fails on its line
// `errorLine` when BROKEN is defined as well.
struct DefinesCase {
    const char* label;
    // Placed ahead of #version, where GLSL allows only comments and white space.
    const char* beforeVersion;
    const char* version;
    const char* defines;
    bool compiles;
    // Counted in the file as written, without the inserted defines; 0 leaves the line unchecked.
    int errorLine;
};

// ShaderLoader already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ShaderDefines : public ShaderLoader, public ::testing::WithParamInterface<DefinesCase> {};

TEST_P(ShaderDefines, FollowTheVersionLineAndLeaveTheFilesLineNumbers) {
    const std::string text = std::string(GetParam().beforeVersion) + GetParam().version +
                             "#ifndef PAINT_RED\n"
                             "#error PAINT_RED is not defined\n"
                             "#endif\n"
                             "out vec4 color;\n"
                             "void main() {\n"
                             "#ifdef BROKEN\n"
                             "    color = undeclared;\n"
                             "#endif\n"
                             "    color = vec4(1.0, 0.0, 0.0, 1.0);\n"
                             "}\n";
    const std::string vertex = writeFile("fine.vert", kValidVertex);
    const std::string fragment = writeFile("defined.frag", text);

    testing::internal::CaptureStdout();
    Shaders shaders;
    const GLuint program =
        shaders.carregueShaders(vertex.c_str(), fragment.c_str(), GetParam().defines);
    const std::string out = testing::internal::GetCapturedStdout();

    const GLuint shader = attachedShader(program, GL_FRAGMENT_SHADER);
    EXPECT_EQ(shaderParameter(shader, GL_COMPILE_STATUS), GetParam().compiles ? GL_TRUE : GL_FALSE)
        << shaderLog(shader);
    if (GetParam().errorLine > 0) {
        EXPECT_NE(shaderLog(shader).find(":" + std::to_string(GetParam().errorLine) + "("),
                  std::string::npos)
            << shaderLog(shader);
    }
    EXPECT_EQ(out, expectedConsole(program));
}

INSTANTIATE_TEST_SUITE_P(
    Loader, ShaderDefines,
    ::testing::Values(
        DefinesCase{"None", "", "#version 130\n", "", false, 0},
        DefinesCase{"OneDefine", "", "#version 130\n", "#define PAINT_RED\n", true, 0},
        DefinesCase{"AfterALeadingComment", "// first line\n\n", "#version 130\n",
                    "#define PAINT_RED\n", true, 0},
        DefinesCase{"ErrorOnItsLine", "", "#version 130\n", "#define PAINT_RED\n#define BROKEN\n",
                    false, 8},
        DefinesCase{"ErrorOnItsLineAfterAComment", "// first line\n\n", "#version 130\n",
                    "#define PAINT_RED\n#define BROKEN\n", false, 10},
        DefinesCase{"ErrorOnItsLineInVersion330", "", "#version 330\n",
                    "#define PAINT_RED\n#define BROKEN\n", false, 8}),
    [](const auto& info) { return std::string(info.param.label); });

enum class Stage { Vertex, Fragment };
// Ways for a stage to have no text: a path that does not exist, a file of zero bytes, a null name,
// and a directory given where a file is expected.
enum class Missing { File, EmptyFile, NullName, Directory };

struct MissingTextCase {
    const char* label;
    Stage stage;
    Missing missing;
    // Absent files and directories are reported on stderr; an empty file and a null name pass
    // without a message there.
    const char* expectedErr;
};

class ShaderWithoutText : public ShaderLoader,
                          public ::testing::WithParamInterface<MissingTextCase> {
  protected:
    // Creates the empty file when the case needs one. The "" returned for NullName is only a
    // placeholder, which the test replaces with a null pointer.
    std::string missingPath() {
        switch (GetParam().missing) {
        case Missing::File:
            return dir + "/absent.glsl";
        case Missing::EmptyFile:
            return writeFile("empty.glsl", "");
        case Missing::Directory:
            return dir;
        case Missing::NullName:
            break;
        }
        return "";
    }
};

TEST_P(ShaderWithoutText, IsLeftUncompiledAndTheProgramNameIsReturned) {
    const bool vertexMissing = GetParam().stage == Stage::Vertex;
    // Kept in a named local because missingName points into it until the load is over.
    const std::string path = missingPath();
    const char* missingName = GetParam().missing == Missing::NullName ? nullptr : path.c_str();
    const std::string vertex = writeFile("fine.vert", kValidVertex);
    const std::string fragment = writeFile("fine.frag", kValidFragment);

    const LoadResult load = vertexMissing ? loadCapturing(missingName, fragment.c_str())
                                          : loadCapturing(vertex.c_str(), missingName);

    ASSERT_TRUE(glIsProgram(load.program));
    EXPECT_EQ(load.err, GetParam().expectedErr);
    const GLuint empty =
        attachedShader(load.program, vertexMissing ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    ASSERT_NE(empty, 0u) << "both shaders are attached all the same";
    EXPECT_EQ(shaderParameter(empty, GL_SHADER_SOURCE_LENGTH), 0) << "no text reached the driver";
    EXPECT_EQ(shaderParameter(empty, GL_COMPILE_STATUS), GL_FALSE);
    EXPECT_EQ(programParameter(load.program, GL_LINK_STATUS), GL_FALSE);
    const std::string statusLines = vertexMissing ? "Shader not compiled\nShader compiled\n"
                                                  : "Shader compiled\nShader not compiled\n";
    // Leaves no room for a shader log before either status line, so the stage without text must
    // have an empty log as well.
    EXPECT_EQ(load.out.rfind(statusLines, 0), 0u) << load.out;
    EXPECT_EQ(load.out, expectedConsole(load.program));
}

INSTANTIATE_TEST_SUITE_P(
    Loader, ShaderWithoutText,
    ::testing::Values(MissingTextCase{"MissingVertexFile", Stage::Vertex, Missing::File,
                                      "Shader not found!\n"},
                      MissingTextCase{"MissingFragmentFile", Stage::Fragment, Missing::File,
                                      "Shader not found!\n"},
                      MissingTextCase{"EmptyVertexFile", Stage::Vertex, Missing::EmptyFile, ""},
                      MissingTextCase{"EmptyFragmentFile", Stage::Fragment, Missing::EmptyFile, ""},
                      MissingTextCase{"NullVertexName", Stage::Vertex, Missing::NullName, ""},
                      MissingTextCase{"NullFragmentName", Stage::Fragment, Missing::NullName, ""},
                      MissingTextCase{"DirectoryAsFragment", Stage::Fragment, Missing::Directory,
                                      "Shader not found!\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ShaderDebugging, PrintOglErrorReportsPendingErrorsWithTheirPlace) {
    // Errors left by earlier tests would be reported in place of the one raised below. Each call
    // clears one recorded error, hence the loop.
    while (glGetError() != GL_NO_ERROR) {
    }
    Shaders shaders;
    // No capability has this value, so the call changes no state and only records GL_INVALID_ENUM.
    glEnable(0xFFFF);

    testing::internal::CaptureStdout();
    const int withError = ShadersTestAccess::printOglError(shaders, "frame.cpp", 42);
    const int withoutError = ShadersTestAccess::printOglError(shaders, "frame.cpp", 43);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(withError, 1);
    EXPECT_EQ(withoutError, 0);
    EXPECT_EQ(out, "glError in file frame.cpp @ line 42: invalid enumerant\n");
}

} // namespace
