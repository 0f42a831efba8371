// GLEW's header must come before any other GL header.
#include "quorRender3D.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <string>

#include "importDicom.h"

// The one renderer; its constructor makes no graphics call, since no context exists yet.
quorRender3D volumeRender;

namespace {

// The control state that the keys change; the start values are the renderer's own start
// state: no rotation, left clipping plane at the first sample, threshold 23, even blend.
GLfloat spin_x = 0.0f;
GLfloat spin_y = 0.0f;
GLfloat spin_z = 0.0f;
GLuint VIEWPORT_WIDTH = 600;
GLuint VIEWPORT_HEIGHT = 600;
int threshold = 23;
float blender = 0.5f;
int slice_x = 0;

// The threshold is a sample value of the reference volume.  Past the volume's largest value
// "+" could change nothing on screen, and each press past it would have to be taken back by a
// "-" before the picture changed again.  Set once the reference volume is imported.
int threshold_ceiling = 0;

const GLfloat kAngleStep = 5.0f;
const double kBlendStep = 0.1;

// Keeps the threshold within 0 .. the reference volume's largest value.  A volume whose
// values all lie below the usual start threshold is shown by the renderer from its smallest
// value on; the shell starts there too, so that the first key press does not jump.
void boundThresholdBy(const Import::ImgFormat& reference) {
    threshold_ceiling = std::max(reference.umax, 0);
    if (threshold > threshold_ceiling) {
        threshold = std::clamp(reference.umin, 0, threshold_ceiling);
    }
}

// The blending steps are taken in double precision and stored back as float before the
// clamp, which is why five steps down from 0.5 leave a tiny positive remainder.
void stepBlender(double step) {
    blender = static_cast<float>(static_cast<double>(blender) + step);
    blender = std::clamp(blender, 0.0f, 1.0f);
}

void moveLeftClipPlane(int step) {
    slice_x = std::clamp(slice_x + step, 0, volumeRender.getMaxSliceLeft());
}

// Changes the control variable of one key of the table (either case); false for any other key.
bool applyKey(unsigned char key) {
    switch (std::tolower(key)) {
    case '+':
        ++threshold;
        break;
    case '-':
        --threshold;
        break;
    case 'w':
        spin_x += kAngleStep;
        break;
    case 's':
        spin_x -= kAngleStep;
        break;
    case 'q':
        spin_y += kAngleStep;
        break;
    case 'e':
        spin_y -= kAngleStep;
        break;
    case 'a':
        spin_z += kAngleStep;
        break;
    case 'd':
        spin_z -= kAngleStep;
        break;
    case 'r':
        spin_x = spin_y = spin_z = 0.0f;
        break;
    case 'b':
        stepBlender(kBlendStep);
        break;
    case 'n':
        stepBlender(-kBlendStep);
        break;
    case 'o':
        moveLeftClipPlane(1);
        break;
    case 'p':
        moveLeftClipPlane(-1);
        break;
    default:
        return false;
    }
    return true;
}

// Whatever key changed, the renderer receives the whole control state, so that it can never
// drift from the shell's; setBlender prints the blending factor.
void pushControlState() {
    volumeRender.setClipLeftX(static_cast<float>(slice_x));
    volumeRender.setRotation(spin_x, spin_y, spin_z);
    threshold = std::clamp(threshold, 0, threshold_ceiling);
    volumeRender.setThreshold(threshold);
    volumeRender.setBlender(blender);
    glutPostRedisplay();
}

void init() {
    volumeRender.initialize(static_cast<int>(VIEWPORT_WIDTH), static_cast<int>(VIEWPORT_HEIGHT));
    // The shader reports are written with C stdio, fully buffered on a pipe: without this they
    // would reach a log only with the first key press.
    std::cout << std::flush;
}

void reshape(int w, int h) {
    volumeRender.resize(w, h);
}

void drawProxyGeometry() {
    volumeRender.render();
    glutSwapBuffers();
}

void keyboard(unsigned char key, int, int) {
    if (applyKey(key)) {
        pushControlState();
    }
}

void printGlVersion() {
    const GLubyte* version = glGetString(GL_VERSION);
    std::cout << "OpenGL version supported by this platform: "
              << (version != nullptr ? reinterpret_cast<const char*>(version) : "") << std::endl;
}

// The renderer needs shaders, framebuffer objects, vertex arrays and 3D textures, all of
// OpenGL 3.0; without them it would crash or draw nothing, so the run ends here instead.
bool loadGlEntryPoints() {
    const GLenum status = glewInit();
    if (status != GLEW_OK) {
        std::cerr << "Cannot load the OpenGL entry points: "
                  << reinterpret_cast<const char*>(glewGetErrorString(status)) << std::endl;
        return false;
    }
    if (!GLEW_VERSION_3_0) {
        std::cerr << "QUOR-LYN needs OpenGL 3.0, which this platform does not offer" << std::endl;
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Import load;
    std::string path1;
    std::string path2;
    if (argc < 4) {
        std::cerr << "Usage: " << std::endl;
        std::cerr << argv[0] << " inputVolume1  inputVolume2 registeredMatrix" << std::endl;
        return 1;
    }
    Import::ImgFormat data1{};
    Import::ImgFormat data2{};

    path1 = argv[1];
    PresetValueRange(&data1);
    if (load.DICOMImage(path1, &data1) == 0) {
        std::cout << path1 << " Cannot be imported!" << std::endl;
        return 0;
    }
    path2 = argv[2];
    PresetValueRange(&data2);
    if (load.DICOMImage(path2, &data2) == 0) {
        std::cout << path2 << " Cannot be imported!" << std::endl;
        return 0;
    }
    volumeRender.setAcquisition(&data1, &data2);
    if (!volumeRender.readMatrix(argv[3])) {
        return 0;
    }
    boundThresholdBy(data1);

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow("QUOR-LYN");
    printGlVersion();
    if (!loadGlEntryPoints()) {
        return 1;
    }
    init();
    glutPositionWindow(10, 10);
    glutReshapeWindow(static_cast<int>(VIEWPORT_WIDTH), static_cast<int>(VIEWPORT_HEIGHT));
    glutReshapeFunc(reshape);
    glutDisplayFunc(drawProxyGeometry);
    glutKeyboardFunc(keyboard);
    // Closing the window ends the process with status 0 from inside the loop.
    glutMainLoop();
    return 0;
}
