#pragma once

#include <GL/glew.h>

#include "base/vmath.h"
#include "gl/glObjects.h"
#include "render/colourMaps.h"
#include "render/textureUploads.h"
#include "render/volumePreparation.h"
#include "volume/volumeRecord.h"

#include <memory>
#include <optional>

class quorFrameBufferObject;
class ReducedFrame;

// The one object that owns the viewer's GPU resources and the view state the shell pushes
// into it.  Calling order: constructor, setAcquisition, readMatrix; optionally
// startEqualizing; then, with a GL context current and its entry points loaded, initialize;
// resize at least once before the first render; after that render, resize and the setters in
// any order.  setFloatColours and setZoom may also come before initialize.
class quorRender3D {
  public:
    quorRender3D();
    // Releases the equalization maps and every GL object it made, in the context current then:
    // the one initialize ran in, or none once that one has gone (its objects went with it).
    // Makes no GL call when initialize never ran.
    ~quorRender3D();
    quorRender3D(const quorRender3D&) = delete;
    quorRender3D& operator=(const quorRender3D&) = delete;

    // Also chooses the floating volume's colour map by its Modality (colourMapForModality).
    void setAcquisition(VolumeRecord* acq1, VolumeRecord* acq2);
    // The records' samples go (ReleaseSampleBuffer) as soon as their textures hold them, the
    // reference's before the floating volume's texture is made: that texture then takes the
    // memory the reference's samples leave, which costs less than fresh memory, and the
    // program's peak memory falls by a volume.  A renderer told so initializes only once.
    void releaseSamplesOnceUploaded();
    // Equalizes both volumes on other threads (VolumePreparation), while the caller makes the
    // window and its context: their maps, and for a renderer that releases its samples, the
    // samples' equalized values in place of the samples.  No GL call; initialize does the same
    // itself when this was not called.  The records must stay until awaitEqualizing, initialize
    // or the destructor has waited for the work to end.
    void startEqualizing();
    void awaitEqualizing();
    // The floating volume's colours, in place of the ones its Modality chose.
    void setFloatColours(ColourMap map);
    // The zoom of the view: the projected picture scaled about the window's centre, 1 showing
    // the whole -1..1 view as it always was; the clipping planes and the registration stay.
    // A factor beyond the bounds takes the nearest bound, and one that is not a number
    // changes nothing.
    static constexpr float kMinZoom = 0.25f;
    static constexpr float kMaxZoom = 8.0f;
    void setZoom(float zoom);
    float getZoom() const;
    // Builds every GL object the frame needs.  A volume whose texture the GL refuses (out of
    // memory) is reported on standard error, and the rest is not built: initialized() then
    // says false, and the frame must not be drawn.
    void initialize(int width, int height);
    // Whether the last initialize built everything the frame needs.
    bool initialized() const { return m_bInitialized; }
    // The shader files of a program that initialize could not build (a file missing, or
    // failing to compile or link), named as they were read; nothing when both programs linked.
    // A frame drawn without them shows nothing of the volumes.
    std::optional<std::string> unbuiltProgram() const;
    void render();
    // A frame of reduced cost for a view in motion: the rays cast on a grid
    // kFastFrameDivisor times coarser each way and kFastFrameStepsMode samples per unit, the
    // picture stretched over the window.  It leaves the GL as render does, and the next full
    // frame is the one render would have drawn without it.
    static constexpr int kFastFrameDivisor = 3;
    static constexpr int kFastFrameStepsMode = 150;
    void renderFast();
    void preRender(vmath::Matrix4f mvp);
    void resize(int width, int height);
    void setRotation(float ax, float ay, float az);
    // The rotation as a whole, for turns that angles about x, y and z do not describe.
    void setRotationMatrix(const vmath::Matrix4f& rotation);
    // `threshold` is a sample value of the reference volume; a value outside its range takes
    // the nearest end of the range, so the normalized threshold stays within 0 .. 1.
    void setThreshold(int threshold);
    // Prints "blender: " and the factor on standard output.
    void setBlender(float blender);
    void itlDrawColorCube(vmath::Matrix4f mvp);
    void initDrawCube();
    // Reads the registration from the file `s` and echoes it (registration/registration.h):
    // sixteen numbers, or a transform file in patient millimetres, composed with the geometry of
    // the volumes that setAcquisition took.  The file is read once, so it may be a pipe.
    // False, with one line on standard error and both matrices unchanged, when the file does
    // not open, is refused or gives no invertible matrix.
    bool readMatrix(const char* s);
    // `left_x` is a sample position along the reference volume's x axis, 0 .. getMaxSliceLeft().
    void setClipLeftX(float left_x);
    int getMaxSliceLeft();
    // The threshold (a sample value of the reference volume) that the first frame uses, and
    // the reference volume's largest value; both need setAcquisition.
    int getStartThreshold() const;
    int getMaxThreshold() const;
    float getBlender() const;

  private:
    friend class quorRender3DTestAccess;

    // Vertex records copied into the GL vertex buffers byte for byte.
    struct VertexDataCube {
        vmath::Vector3f position;
    };
    struct VertexData {
        vmath::Vector2f position;
        vmath::Vector2f texCoord;
    };
    static_assert(sizeof(VertexDataCube) == 12, "a cube vertex is three packed floats");
    static_assert(sizeof(VertexData) == 16, "a plane vertex is two packed Vector2f");

    void createVectorPlanes();
    // False when the GL refused a volume (already reported).
    bool loadVolumetoTexture();
    void releaseSamplesIfAsked(VolumeRecord* record);
    std::optional<VolumeTextures> loadVolume(const char* volume, const VolumeRecord& record,
                                             const unsigned int* map, GLenum unit, GLenum gridUnit,
                                             float textureCounts[4]);
    vmath::Matrix4f inverseRegistrationOfTextures() const;
    void loadTransferFtoTexture();
    void bindColourTable();
    void updateProjection();
    void createBuffers();
    void initRenderPlane();
    void drawCube();
    void raycasting();
    void drawFaces(const vmath::Matrix4f& mvp, quorFrameBufferObject& back,
                   quorFrameBufferObject& front, int width, int height);
    void castRays(quorFrameBufferObject& back, quorFrameBufferObject& front, int width, int height,
                  int stepsMode);
    void bindEmptySpaceSkipping();
    void drawPlaneRayTraced();

    // Every member starts at zero (null, GL name 0) unless stated, so that an instance
    // outside static storage starts in the same state as the viewer's own.  The GL objects
    // belong to their holders, which release them with the renderer or when replaced.
    int m_maxSliceLeft = 0;
    // The registration, column-major as the GL takes a matrix: floating sample index positions
    // to reference ones, as a matrix file holds it, and its inverse, reference to floating, which
    // the ray caster samples the floating volume through.
    vmath::Matrix4f m_registration_matrix;
    vmath::Matrix4f m_registration_matrix_inv;
    float m_refThreshold = 0.0f;
    float m_blender = 0.5f;
    // The maps of the volumes that initialize uploaded, which setThreshold reads.
    EqualizationMap m_mapRef;
    EqualizationMap m_mapFloat;
    VolumePreparation m_preparation;
    VolumeRecord* m_RefData = nullptr;
    VolumeRecord* m_FloatData = nullptr;
    gl::Texture m_refTexture;
    gl::Texture m_floatTexture;
    gl::Texture m_refTF;
    gl::Texture m_floatTF;
    // The floating volume's colour table (texture unit 8), and the map it holds.
    gl::Texture m_floatColourTable;
    ColourMap m_floatColours = ColourMap::Tint;
    float m_zoom = 1.0f;
    gl::Program m_ColorShader;
    gl::Program m_RaytraceShader;
    gl::VertexArray vaosCube;
    gl::Buffer vboCube, eboCube;
    gl::VertexArray vaosRenderPlane;
    gl::Buffer vboRenderPlane, eboRenderPlane;
    // Reserved: nothing creates or uses the result plane yet.
    gl::VertexArray vaosResultPlane;
    gl::Buffer vboResultPlane, eboResultPlane;
    vmath::Vector2f v1, v2, v3, v4;
    vmath::Vector2f vt1, vt2, vt3, vt4;
    vmath::Vector3f vc1, vc2, vc3, vc4, vc5, vc6, vc7, vc8, vc9, vc10, vc11, vc12;
    vmath::Vector3f vc13, vc14, vc15, vc16, vc17, vc18, vc19, vc20, vc21, vc22, vc23, vc24;
    float m_fClipXLeft = 0.0f, m_fClipXRight = 0.0f;
    float m_fClipYTop = 0.0f, m_fClipYBottom = 0.0f;
    float m_fClipZBack = 0.0f, m_fClipZFront = 0.0f;
    int m_iHeight = 0;
    int m_iWidth = 0;
    vmath::Matrix4f m_projectionMatrix;
    vmath::Matrix4f m_modelViewMatrix;
    vmath::Matrix4f m_rotationMatrix;
    vmath::Matrix4f m_scalationMatrix;
    vmath::Matrix4f m_translationMatrix;
    float m_refScaleFactors[4] = {};
    float m_floatScaleFactors[4] = {};
    // The sample counts the ray caster works in: the volume's own, then, once initialize has
    // uploaded it, its texture's, fewer along an axis averaged to fit the GL.
    float m_refPhyDimensions[4] = {};
    float m_floatPhyDimensions[4] = {};
    std::unique_ptr<quorFrameBufferObject> m_FrontFBO;
    std::unique_ptr<quorFrameBufferObject> m_BackFBO;
    // Reserved: nothing creates or uses a ray-traced target yet.
    std::unique_ptr<quorFrameBufferObject> m_RayTracedFBO;
    // The fast frame's targets, made by the first fast frame at each window size.
    std::unique_ptr<ReducedFrame> m_reducedFrame;
    bool m_bInitialized = false;
    bool m_releaseSamples = false;

    // Empty-space skipping: per volume, a small 3D texture holding for each block of samples
    // the largest equalized value that trilinear sampling inside the block can read (texture
    // units 6 and 7), and the equalized value below which its transfer function gives zero.
    // The ray caster skips a block where both volumes stay below the noise threshold or
    // below that value.
    gl::Texture m_refBlockMaxima;
    gl::Texture m_floatBlockMaxima;
    float m_refTransparentBelow = 0.0f;
    float m_floatTransparentBelow = 0.0f;
};
