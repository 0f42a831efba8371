#include "render/quorRender3D.h"

#include "gl/quorFrameBufferObject.h"
#include "registration/registration.h"
#include "render/framePrograms.h"
#include "render/reducedFrame.h"
#include "render/textureUploads.h"
#include "render/volumeFit.h"
#include "render/volumeMeasures.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace {

// The sampling-steps setting of the ray-casting program: samples per unit length of the
// reference volume's texture space.
const int kStepsMode = 300;

GLint uniformOf(GLuint program, const char* name) {
    return glGetUniformLocation(program, name);
}

void bindTextureOnUnit(GLenum unit, GLenum target, GLuint texture) {
    glActiveTexture(unit);
    glBindTexture(target, texture);
}

// Both volumes are read between their samples: the filters are set again at every frame.
void bindVolumeOnUnit(GLenum unit, GLuint texture) {
    bindTextureOnUnit(unit, GL_TEXTURE_3D, texture);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// How every pass of the frame begins on the target that is bound: clear colour (0, 0, 0, 1),
// a clear of colour and depth, then the viewport over the whole target.
void clearPass(int width, int height) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, width, height);
}

// The target a previous call left goes first, so that two pairs never take memory at once.
void replaceFaceTarget(std::unique_ptr<quorFrameBufferObject>& target, int width, int height) {
    target.reset();
    target = std::make_unique<quorFrameBufferObject>(width, height, GL_TEXTURE_2D,
                                                     quorFrameBufferObject::NoAttachment);
}

} // namespace

// Runs during static initialisation, before any GL context exists: no graphics call here.
quorRender3D::quorRender3D() = default;

// The GL objects go with the members that hold them, once the preparation's work has ended.
quorRender3D::~quorRender3D() = default;

void quorRender3D::setAcquisition(VolumeRecord* acq1, VolumeRecord* acq2) {
    m_floatColours = colourMapForModality(acq2->modality);
    m_RefData = acq1;
    m_maxSliceLeft = acq1->dims[0];
    setScaleFactors(*acq1, m_refScaleFactors);
    m_FloatData = acq2;
    setScaleFactors(*acq2, m_floatScaleFactors);
    setSampleCounts(*acq1, m_refPhyDimensions);
    setSampleCounts(*acq2, m_floatPhyDimensions);
    m_preparation.setVolumes(*acq1, *acq2);
}

// A volume with more samples along an axis than the GL's 3D textures hold is averaged along
// that axis to fit, and its texture counts replace its sample counts in `textureCounts`.
// From then on the ray caster works on the texture's samples: the step's extinction, the
// skipping grids and the floating volume's index positions all count texture samples, so
// that the volume looks as it would if it had been acquired with fewer, thicker slices.
std::optional<VolumeTextures> quorRender3D::loadVolume(const char* volume,
                                                       const VolumeRecord& record,
                                                       const unsigned int* map, GLenum unit,
                                                       GLenum gridUnit, float textureCounts[4]) {
    const BoxReduction reduction = fitToGl(volume, countsOf(record));
    VolumeTextures textures = uploadVolume(unit, gridUnit, samplesOf(record), map, reduction);
    if (textures.error != GL_NO_ERROR) {
        reportRefusedTexture(volume, reduction.counts, textures.error);
        return std::nullopt;
    }
    for (size_t axis = 0; axis < 3; ++axis) {
        textureCounts[axis] = float(reduction.counts[axis]);
    }
    return textures;
}

void quorRender3D::startEqualizing() {
    m_preparation.start();
}

void quorRender3D::awaitEqualizing() {
    m_preparation.await();
}

bool quorRender3D::loadVolumetoTexture() {
    EqualizedVolumes equalized = m_preparation.take();
    m_mapRef = std::move(equalized.reference);
    m_mapFloat = std::move(equalized.floating);
    m_refThreshold = normalizedThreshold(*m_RefData, m_mapRef.get(), startThreshold(*m_RefData));
    // Samples equalized in place need no map to be uploaded.
    const bool remap = !equalized.samplesEqualized;
    std::optional<VolumeTextures> reference =
        loadVolume("Reference", *m_RefData, remap ? m_mapRef.get() : nullptr, GL_TEXTURE0,
                   GL_TEXTURE6, m_refPhyDimensions);
    if (!reference) {
        return false;
    }
    m_refTexture = std::move(reference->volume);
    m_refBlockMaxima = std::move(reference->blockMaxima);
    releaseSamplesIfAsked(m_RefData);
    std::optional<VolumeTextures> floating =
        loadVolume("Floating", *m_FloatData, remap ? m_mapFloat.get() : nullptr, GL_TEXTURE1,
                   GL_TEXTURE7, m_floatPhyDimensions);
    if (!floating) {
        return false;
    }
    m_floatTexture = std::move(floating->volume);
    m_floatBlockMaxima = std::move(floating->blockMaxima);
    releaseSamplesIfAsked(m_FloatData);
    return true;
}

void quorRender3D::releaseSamplesOnceUploaded() {
    m_releaseSamples = true;
    m_preparation.equalizeSamplesInPlace();
}

void quorRender3D::releaseSamplesIfAsked(VolumeRecord* record) {
    if (m_releaseSamples) {
        ReleaseSampleBuffer(record);
    }
}

// Leaves texture unit 3 active.
void quorRender3D::loadTransferFtoTexture() {
    m_floatColourTable = uploadColourTable(GL_TEXTURE8, m_floatColours);
    m_refTF = uploadTransferFunction(GL_TEXTURE2, samplesOf(*m_RefData), &m_refTransparentBelow);
    m_floatTF =
        uploadTransferFunction(GL_TEXTURE3, samplesOf(*m_FloatData), &m_floatTransparentBelow);
}

// Before initialize, initialize makes the table and the program; after it, the table is made
// again at once, and so is the program when the table's kind changes; the active texture unit
// stays the one a caller left.
void quorRender3D::setFloatColours(ColourMap map) {
    const bool kindChanges = holdsOneColour(map) != holdsOneColour(m_floatColours);
    m_floatColours = map;
    if (m_bInitialized) {
        GLint active = GL_TEXTURE0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        m_floatColourTable = uploadColourTable(GL_TEXTURE8, map);
        glActiveTexture(GLenum(active));
        if (kindChanges) {
            m_RaytraceShader = loadRaytraceProgram(map);
        }
    }
}

void quorRender3D::setZoom(float zoom) {
    if (std::isnan(zoom)) {
        return;
    }
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    updateProjection();
}

float quorRender3D::getZoom() const {
    return m_zoom;
}

// The orthographic view of -1..1 shrunk by the zoom: at 1 exactly the view it always was.
void quorRender3D::updateProjection() {
    const float half = 1.0f / m_zoom;
    m_projectionMatrix = vmath::Matrix4f::createOrtho(-half, half, -half, half, -100.0f, 100.0f);
}

void quorRender3D::setThreshold(int threshold) {
    // Before the volumes are loaded there is no map to look the value up in.
    if (!m_mapRef) {
        return;
    }
    m_refThreshold = normalizedThreshold(*m_RefData, m_mapRef.get(), threshold);
}

// Before setAcquisition there are no volumes to place: a matrix file, which needs none, is read
// all the same, and a transform file is refused.
bool quorRender3D::readMatrix(const char* s) {
    const VolumeRecord noVolume{};
    const Registration current{doublePrecision(m_registration_matrix_inv),
                               doublePrecision(m_registration_matrix)};
    const std::optional<Registration> read =
        readRegistration(s, m_RefData != nullptr ? *m_RefData : noVolume,
                         m_FloatData != nullptr ? *m_FloatData : noVolume, current);
    if (!read) {
        return false;
    }
    m_registration_matrix = singlePrecision(read->floatingToReference);
    m_registration_matrix_inv = singlePrecision(read->referenceToFloating);
    return true;
}

void quorRender3D::initialize(int width, int height) {
    m_bInitialized = false;
    m_iWidth = width;
    m_iHeight = height;
    // The viewer initializes once; a second call replaces every object the first one made.
    replaceFaceTarget(m_BackFBO, width, height);
    replaceFaceTarget(m_FrontFBO, width, height);
    m_fClipXLeft = -1.0f;
    m_fClipXRight = 1.0f;
    m_fClipYTop = 1.0f;
    m_fClipYBottom = -1.0f;
    m_fClipZBack = 1.0f;
    m_fClipZFront = -1.0f;

    m_ColorShader = loadColourProgram();
    m_RaytraceShader = loadRaytraceProgram(m_floatColours);
    // A volume the GL refused leaves nothing to draw: the rest is not built.
    if (!loadVolumetoTexture()) {
        return;
    }
    loadTransferFtoTexture();
    createVectorPlanes();
    createBuffers();
    initDrawCube();
    initRenderPlane();
    m_bInitialized = true;
}

std::optional<std::string> quorRender3D::unbuiltProgram() const {
    return unbuiltProgramOf(m_ColorShader, m_RaytraceShader);
}

void quorRender3D::createVectorPlanes() {
    v1 = vmath::Vector2f(-1.0f, -1.0f);
    v2 = vmath::Vector2f(1.0f, -1.0f);
    v3 = vmath::Vector2f(1.0f, 1.0f);
    v4 = vmath::Vector2f(-1.0f, 1.0f);
    vt1 = vmath::Vector2f(0.0f, 0.0f);
    vt2 = vmath::Vector2f(1.0f, 0.0f);
    vt3 = vmath::Vector2f(1.0f, 1.0f);
    vt4 = vmath::Vector2f(0.0f, 1.0f);
}

void quorRender3D::createBuffers() {
    vaosCube = gl::VertexArray::generate();
    vboCube = gl::Buffer::generate();
    eboCube = gl::Buffer::generate();
    vaosRenderPlane = gl::VertexArray::generate();
    vboRenderPlane = gl::Buffer::generate();
    eboRenderPlane = gl::Buffer::generate();
}

void quorRender3D::initRenderPlane() {
    const VertexData vertices[4] = {{v1, vt1}, {v2, vt2}, {v3, vt3}, {v4, vt4}};
    const GLushort indices[4] = {0, 1, 2, 3};
    glBindVertexArray(vaosRenderPlane.name());
    glBindBuffer(GL_ARRAY_BUFFER, vboRenderPlane.name());
    glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);

    size_t offset = 0;
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(VertexData),
                          reinterpret_cast<const void*>(offset));
    offset += sizeof(vmath::Vector2f);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(VertexData),
                          reinterpret_cast<const void*>(offset));

    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, eboRenderPlane.name());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
    glBindVertexArray(0);
}

// Faces left, back, right, front, bottom, top, four corners each, wound counter-clockwise
// seen from outside while the front bound lies below the back one, as the face culling of
// the frame expects.
void quorRender3D::initDrawCube() {
    const float xL = m_fClipXLeft, xR = m_fClipXRight;
    const float yT = m_fClipYTop, yB = m_fClipYBottom;
    const float zBk = m_fClipZBack, zFr = m_fClipZFront;
    vc1 = vmath::Vector3f(xL, yB, zFr);
    vc2 = vmath::Vector3f(xL, yB, zBk);
    vc3 = vmath::Vector3f(xL, yT, zBk);
    vc4 = vmath::Vector3f(xL, yT, zFr);
    vc5 = vmath::Vector3f(xL, yT, zBk);
    vc6 = vmath::Vector3f(xL, yB, zBk);
    vc7 = vmath::Vector3f(xR, yB, zBk);
    vc8 = vmath::Vector3f(xR, yT, zBk);
    vc9 = vmath::Vector3f(xR, yT, zFr);
    vc10 = vmath::Vector3f(xR, yT, zBk);
    vc11 = vmath::Vector3f(xR, yB, zBk);
    vc12 = vmath::Vector3f(xR, yB, zFr);
    vc13 = vmath::Vector3f(xR, yT, zFr);
    vc14 = vmath::Vector3f(xR, yB, zFr);
    vc15 = vmath::Vector3f(xL, yB, zFr);
    vc16 = vmath::Vector3f(xL, yT, zFr);
    vc17 = vmath::Vector3f(xL, yB, zFr);
    vc18 = vmath::Vector3f(xR, yB, zFr);
    vc19 = vmath::Vector3f(xR, yB, zBk);
    vc20 = vmath::Vector3f(xL, yB, zBk);
    vc21 = vmath::Vector3f(xL, yT, zFr);
    vc22 = vmath::Vector3f(xL, yT, zBk);
    vc23 = vmath::Vector3f(xR, yT, zBk);
    vc24 = vmath::Vector3f(xR, yT, zFr);

    const VertexDataCube vertices[24] = {{vc1},  {vc2},  {vc3},  {vc4},  {vc5},  {vc6},
                                         {vc7},  {vc8},  {vc9},  {vc10}, {vc11}, {vc12},
                                         {vc13}, {vc14}, {vc15}, {vc16}, {vc17}, {vc18},
                                         {vc19}, {vc20}, {vc21}, {vc22}, {vc23}, {vc24}};
    GLushort indices[24];
    for (GLushort i = 0; i < 24; ++i) {
        indices[i] = i;
    }
    glBindVertexArray(vaosCube.name());
    glBindBuffer(GL_ARRAY_BUFFER, vboCube.name());
    glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, eboCube.name());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_DYNAMIC_DRAW);
}

void quorRender3D::itlDrawColorCube(vmath::Matrix4f mvp) {
    initDrawCube();
    const GLuint program = m_ColorShader.name();
    glUseProgram(program);
    glUniformMatrix4fv(uniformOf(program, "mvp_matrix"), 1, GL_FALSE, mvp);
    glUniform4fv(uniformOf(program, "scaleFactors"), 1, m_refScaleFactors);
    drawCube();
    glUseProgram(0);
}

void quorRender3D::drawCube() {
    const size_t faceBytes = 4 * sizeof(GLushort);
    glBindVertexArray(vaosCube.name());
    for (size_t face = 0; face < 6; ++face) {
        glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(face * faceBytes));
    }
    glBindVertexArray(0);
}

void quorRender3D::render() {
    m_modelViewMatrix = (m_translationMatrix * m_rotationMatrix) * m_scalationMatrix;
    const vmath::Matrix4f mvp = m_projectionMatrix * m_modelViewMatrix;
    preRender(mvp);
    raycasting();
}

void quorRender3D::renderFast() {
    if (!m_reducedFrame || !m_reducedFrame->madeFor(m_iWidth, m_iHeight)) {
        m_reducedFrame.reset();
        m_reducedFrame = std::make_unique<ReducedFrame>(m_iWidth, m_iHeight, kFastFrameDivisor);
    }
    ReducedFrame& reduced = *m_reducedFrame;
    m_modelViewMatrix = (m_translationMatrix * m_rotationMatrix) * m_scalationMatrix;
    drawFaces(m_projectionMatrix * m_modelViewMatrix, reduced.back(), reduced.front(),
              reduced.width(), reduced.height());
    reduced.bindPicture();
    castRays(reduced.back(), reduced.front(), reduced.width(), reduced.height(),
             kFastFrameStepsMode);
    reduced.stretchOverWindow();
}

void quorRender3D::preRender(vmath::Matrix4f mvp) {
    drawFaces(mvp, *m_BackFBO, *m_FrontFBO, m_iWidth, m_iHeight);
}

// Culling front faces leaves the back faces, where the rays leave the cube; culling back
// faces leaves the front faces, where they enter.  Back-face culling stays on afterwards.
void quorRender3D::drawFaces(const vmath::Matrix4f& mvp, quorFrameBufferObject& back,
                             quorFrameBufferObject& front, int width, int height) {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    back.binding();
    clearPass(width, height);
    // Once more, now under the target's own viewport.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    itlDrawColorCube(mvp);
    back.releasing();

    glCullFace(GL_BACK);
    front.binding();
    clearPass(width, height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    itlDrawColorCube(mvp);
    front.releasing();
}

// Draws into the window.
void quorRender3D::raycasting() {
    castRays(*m_BackFBO, *m_FrontFBO, m_iWidth, m_iHeight, kStepsMode);
}

// Draws into the bound framebuffer, reading the faces of `back` and `front`.  The fifteen
// uniforms of the program's contract are set in their fixed order, each location looked up
// anew; the skipping grids and the colour table follow them.  Every count and index the program
// receives is the textures' (loadVolume says why).  Leaves the textures bound and unit 5 active.
void quorRender3D::castRays(quorFrameBufferObject& back, quorFrameBufferObject& front, int width,
                            int height, int stepsMode) {
    clearPass(width, height);
    const GLuint program = m_RaytraceShader.name();
    glUseProgram(program);
    glUniform1i(uniformOf(program, "width"), int(m_refPhyDimensions[0]));
    glUniform1i(uniformOf(program, "height"), int(m_refPhyDimensions[1]));
    glUniform1i(uniformOf(program, "depth"), int(m_refPhyDimensions[2]));
    glUniform1i(uniformOf(program, "steps_mode"), stepsMode);
    bindVolumeOnUnit(GL_TEXTURE0, m_refTexture.name());
    glUniform1i(uniformOf(program, "ref_volumetexture"), 0);
    bindVolumeOnUnit(GL_TEXTURE1, m_floatTexture.name());
    glUniform1i(uniformOf(program, "float_volumetexture"), 1);
    bindTextureOnUnit(GL_TEXTURE2, GL_TEXTURE_1D, m_refTF.name());
    glUniform1i(uniformOf(program, "ref_transferfunction"), 2);
    bindTextureOnUnit(GL_TEXTURE3, GL_TEXTURE_1D, m_floatTF.name());
    glUniform1i(uniformOf(program, "float_transferfunction"), 3);
    bindTextureOnUnit(GL_TEXTURE4, GL_TEXTURE_2D, back.getTexture());
    glUniform1i(uniformOf(program, "backface_fbo"), 4);
    bindTextureOnUnit(GL_TEXTURE5, GL_TEXTURE_2D, front.getTexture());
    glUniform1i(uniformOf(program, "frontface_fbo"), 5);
    vmath::Matrix4f textureRegistration = inverseRegistrationOfTextures();
    glUniformMatrix4fv(uniformOf(program, "inv_registration_matrix"), 1, GL_FALSE,
                       textureRegistration);
    glUniform4fv(uniformOf(program, "ref_phyDimensions"), 1, m_refPhyDimensions);
    glUniform4fv(uniformOf(program, "float_phyDimensions"), 1, m_floatPhyDimensions);
    glUniform1f(uniformOf(program, "noise_threshold"), m_refThreshold);
    glUniform1f(uniformOf(program, "blending_factor"), m_blender);
    bindEmptySpaceSkipping();
    bindColourTable();
    drawPlaneRayTraced();
    glUseProgram(0);
}

// The inverse registration takes reference sample indices to floating ones.  Along an axis
// that was averaged to fit the GL, a texture sample spans several of the volume's: since the
// texture spans the volume's whole extent, volume index = texture index x samples / texture
// samples, one scale per axis.  So the program's matrix, between texture indices, is
// S_floating^-1 x inverse x S_reference, with S the diagonal of those scales (1 on an axis
// kept whole).
vmath::Matrix4f quorRender3D::inverseRegistrationOfTextures() const {
    float referenceScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float floatingScaleInverse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int axis = 0; axis < 3; ++axis) {
        referenceScale[axis] = float(axisCount(*m_RefData, axis)) / m_refPhyDimensions[axis];
        floatingScaleInverse[axis] =
            m_floatPhyDimensions[axis] / float(axisCount(*m_FloatData, axis));
    }
    vmath::Matrix4f scaled = m_registration_matrix_inv;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            scaled.at(column, row) *= floatingScaleInverse[row] * referenceScale[column];
        }
    }
    return scaled;
}

// Units 6 and 7 lie beyond the six of the contract.
void quorRender3D::bindEmptySpaceSkipping() {
    const GLuint program = m_RaytraceShader.name();
    bindTextureOnUnit(GL_TEXTURE6, GL_TEXTURE_3D, m_refBlockMaxima.name());
    glUniform1i(uniformOf(program, "ref_block_maxima"), 6);
    bindTextureOnUnit(GL_TEXTURE7, GL_TEXTURE_3D, m_floatBlockMaxima.name());
    glUniform1i(uniformOf(program, "float_block_maxima"), 7);
    glUniform1f(uniformOf(program, "ref_transparent_below"), m_refTransparentBelow);
    glUniform1f(uniformOf(program, "float_transparent_below"), m_floatTransparentBelow);
}

// Unit 8, after the skipping grids; unit 5, the last of the contract's units, is made active
// again after it.
void quorRender3D::bindColourTable() {
    const GLuint program = m_RaytraceShader.name();
    bindTextureOnUnit(GL_TEXTURE8, GL_TEXTURE_1D, m_floatColourTable.name());
    glUniform1i(uniformOf(program, "float_colourtable"), 8);
    glActiveTexture(GL_TEXTURE5);
}

void quorRender3D::drawPlaneRayTraced() {
    glBindVertexArray(vaosRenderPlane.name());
    glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, nullptr);
    glBindVertexArray(0);
}

// The projection ignores the size: a window that is not square stretches the picture.
void quorRender3D::resize(int width, int height) {
    updateProjection();
    replaceFaceTarget(m_BackFBO, width, height);
    replaceFaceTarget(m_FrontFBO, width, height);
    // The fast frame's targets follow at the next fast frame, if one comes.
    m_reducedFrame.reset();
    m_iHeight = height;
    m_iWidth = width;
}

void quorRender3D::setRotation(float ax, float ay, float az) {
    m_rotationMatrix = vmath::Matrix4f::createRotationAroundAxis(ax, ay, az);
}

void quorRender3D::setRotationMatrix(const vmath::Matrix4f& rotation) {
    m_rotationMatrix = rotation;
}

// Written through a fresh stream, so that the factor always comes out in the default float
// format, whatever flags std::cout carries.
void quorRender3D::setBlender(float blender) {
    m_blender = blender;
    std::ostringstream text;
    text << "blender: " << blender << '\n';
    std::cout << text.str() << std::flush;
}

void quorRender3D::setClipLeftX(float left_x) {
    m_fClipXLeft = (left_x / float(m_RefData->dims[0])) * 2.0f - 1.0f;
}

int quorRender3D::getMaxSliceLeft() {
    return m_maxSliceLeft;
}

int quorRender3D::getStartThreshold() const {
    return startThreshold(*m_RefData);
}

int quorRender3D::getMaxThreshold() const {
    return m_RefData->umax;
}

float quorRender3D::getBlender() const {
    return m_blender;
}
