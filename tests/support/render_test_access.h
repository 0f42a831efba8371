/*
 * Opens quorRender3D's private members to tests and benchmarks through static functions that take
 * the renderer as an argument, so the access class holds no state of its own. The readers hand out
 * either live references and pointers into the renderer or copies taken at the call, and a caller
 * comparing before and after must know which it has. Two scoped classes, built on Swapped, lend
 * the renderer other GL objects for a few frames and put its own back when they are destroyed.
 */
#pragma once

#include "gl/quorFrameBufferObject.h"
#include "render/quorRender3D.h"

#include <string>
#include <utility>
#include <vector>

// Swaps two holders of one kind for as long as it lives, and back again when it goes.
template <class Holder> class Swapped {
  public:
    // Holder must be movable, as std::swap needs. Only references are kept, so both holders must
    // outlive this object. With a holding 1 and b holding 2, a holds 2 and b holds 1 until the
    // destructor runs. Swaps that share a holder must end in reverse order of their start, as
    // scoped objects do, or the contents end up in the wrong place.
    Swapped(Holder& a, Holder& b) : m_a(a), m_b(b) { std::swap(m_a, m_b); }
    ~Swapped() { std::swap(m_a, m_b); }
    // A copy would swap once more when destroyed and so undo the restoring swap of the first.
    Swapped(const Swapped&) = delete;
    Swapped& operator=(const Swapped&) = delete;

  private:
    Holder& m_a;
    Holder& m_b;
};

// Reads the renderer's private state for the tests and benchmarks; the renderer names this
// class a friend.  Nothing here deletes a GL object: the renderer releases its own.
class quorRender3DTestAccess {
  public:
    // Pairs each value with its member's name, so that a check in a loop can say which member
    // failed.
    template <class T> using Named = std::vector<std::pair<std::string, T>>;

    // A live reference into the renderer: it shows later changes and must not outlive the
    // renderer. Copy the matrix to keep an earlier value.
    static const vmath::Matrix4f& registration(const quorRender3D& r) {
        return r.m_registration_matrix;
    }
    static const vmath::Matrix4f& registrationInverse(const quorRender3D& r) {
        return r.m_registration_matrix_inv;
    }

    // The pointers lead to the members themselves, so a list taken once shows the current values
    // whenever it is read, as long as the renderer lives.
    static Named<const vmath::Matrix4f*> matrices(const quorRender3D& r) {
        return {{"m_registration_matrix", &r.m_registration_matrix},
                {"m_registration_matrix_inv", &r.m_registration_matrix_inv},
                {"m_projectionMatrix", &r.m_projectionMatrix},
                {"m_modelViewMatrix", &r.m_modelViewMatrix},
                {"m_rotationMatrix", &r.m_rotationMatrix},
                {"m_scalationMatrix", &r.m_scalationMatrix},
                {"m_translationMatrix", &r.m_translationMatrix}};
    }

    static Named<const vmath::Vector2f*> planeVectors(const quorRender3D& r) {
        return {{"v1", &r.v1},   {"v2", &r.v2},   {"v3", &r.v3},   {"v4", &r.v4},
                {"vt1", &r.vt1}, {"vt2", &r.vt2}, {"vt3", &r.vt3}, {"vt4", &r.vt4}};
    }

    static Named<const vmath::Vector3f*> cubeVectors(const quorRender3D& r) {
        // The order matters: the labels below are made from the index, so index 0 must be vc1 and
        // index 23 vc24. A corner out of place would be reported under another's name.
        const vmath::Vector3f* corners[] = {&r.vc1,  &r.vc2,  &r.vc3,  &r.vc4,  &r.vc5,  &r.vc6,
                                            &r.vc7,  &r.vc8,  &r.vc9,  &r.vc10, &r.vc11, &r.vc12,
                                            &r.vc13, &r.vc14, &r.vc15, &r.vc16, &r.vc17, &r.vc18,
                                            &r.vc19, &r.vc20, &r.vc21, &r.vc22, &r.vc23, &r.vc24};
        Named<const vmath::Vector3f*> named;
        for (int i = 0; i < 24; ++i) {
            named.emplace_back("vc" + std::to_string(i + 1), corners[i]);
        }
        return named;
    }

    // The names are copied at the call. To see whether the renderer has replaced an object, take
    // the list again and compare.
    static Named<GLuint> glNames(const quorRender3D& r) {
        return {{"m_refTexture", r.m_refTexture.name()},
                {"m_floatTexture", r.m_floatTexture.name()},
                {"m_refTF", r.m_refTF.name()},
                {"m_floatTF", r.m_floatTF.name()},
                {"m_ColorShader", r.m_ColorShader.name()},
                {"m_RaytraceShader", r.m_RaytraceShader.name()},
                {"vaosCube", r.vaosCube.name()},
                {"vboCube", r.vboCube.name()},
                {"eboCube", r.eboCube.name()},
                {"vaosRenderPlane", r.vaosRenderPlane.name()},
                {"vboRenderPlane", r.vboRenderPlane.name()},
                {"eboRenderPlane", r.eboRenderPlane.name()},
                {"vaosResultPlane", r.vaosResultPlane.name()},
                {"vboResultPlane", r.vboResultPlane.name()},
                {"eboResultPlane", r.eboResultPlane.name()},
                {"m_refBlockMaxima", r.m_refBlockMaxima.name()},
                {"m_floatBlockMaxima", r.m_floatBlockMaxima.name()}};
    }

    // Typed as void because only the addresses count here, for null checks or for telling whether
    // an object was replaced. Ownership stays where it was.
    static Named<const void*> pointers(const quorRender3D& r) {
        return {{"m_mapRef", r.m_mapRef.get()},
                {"m_mapFloat", r.m_mapFloat.get()},
                {"m_RefData", r.m_RefData},
                {"m_FloatData", r.m_FloatData},
                {"m_FrontFBO", r.m_FrontFBO.get()},
                {"m_BackFBO", r.m_BackFBO.get()},
                {"m_RayTracedFBO", r.m_RayTracedFBO.get()}};
    }

    // Every float member whose start value is zero, the four-element arrays included.
    static Named<float> zeroStartFloats(const quorRender3D& r) {
        // Seven single floats come first, then four arrays of four, 23 entries in all. Being
        // copies, they keep the values of the moment of the call.
        Named<float> named = {
            {"m_refThreshold", r.m_refThreshold}, {"m_fClipXLeft", r.m_fClipXLeft},
            {"m_fClipXRight", r.m_fClipXRight},   {"m_fClipYTop", r.m_fClipYTop},
            {"m_fClipYBottom", r.m_fClipYBottom}, {"m_fClipZBack", r.m_fClipZBack},
            {"m_fClipZFront", r.m_fClipZFront}};
        const std::pair<std::string, const float*> arrays[] = {
            {"m_refScaleFactors", r.m_refScaleFactors},
            {"m_floatScaleFactors", r.m_floatScaleFactors},
            {"m_refPhyDimensions", r.m_refPhyDimensions},
            {"m_floatPhyDimensions", r.m_floatPhyDimensions}};
        for (const auto& array : arrays) {
            for (int i = 0; i < 4; ++i) {
                // Gives labels such as "m_refScaleFactors[2]", so each element is checked and
                // reported on its own.
                named.emplace_back(array.first + "[" + std::to_string(i) + "]", array.second[i]);
            }
        }
        return named;
    }

    static Named<int> ints(const quorRender3D& r) {
        return {{"m_maxSliceLeft", r.m_maxSliceLeft},
                {"m_iHeight", r.m_iHeight},
                {"m_iWidth", r.m_iWidth}};
    }

    static float blender(const quorRender3D& r) { return r.m_blender; }
    static bool initialized(const quorRender3D& r) { return r.m_bInitialized; }

    // What setAcquisition derives from the two records.
    struct Acquisition {
        int maxSliceLeft;
        std::vector<float> refScaleFactors;
        std::vector<float> floatScaleFactors;
        std::vector<float> refPhyDimensions;
        std::vector<float> floatPhyDimensions;
        const VolumeRecord* refData;
        const VolumeRecord* floatData;
    };
    static Acquisition acquisition(const quorRender3D& r) {
        // Copies the four elements, so that an Acquisition taken earlier can be compared with a
        // later one. The array passed must have at least four. The two record pointers are copied
        // only as addresses and still lead to the same volume records.
        const auto four = [](const float* a) { return std::vector<float>(a, a + 4); };
        return {r.m_maxSliceLeft,
                four(r.m_refScaleFactors),
                four(r.m_floatScaleFactors),
                four(r.m_refPhyDimensions),
                four(r.m_floatPhyDimensions),
                r.m_RefData,
                r.m_FloatData};
    }

    // The volume and transfer-function textures and what the loaders derive with them.
    struct Textures {
        GLuint refTexture;
        GLuint floatTexture;
        GLuint refTF;
        GLuint floatTF;
    };
    static Textures textures(const quorRender3D& r) {
        // Filled by position, and the four fields share one type: a change of order in the struct
        // compiles without complaint but mixes up the textures, so change both together. The same
        // holds for Skipping, Geometry and Clip.
        return {r.m_refTexture.name(), r.m_floatTexture.name(), r.m_refTF.name(),
                r.m_floatTF.name()};
    }
    static float refThreshold(const quorRender3D& r) { return r.m_refThreshold; }
    // Returns the array without its length, which the caller must know from elsewhere. The
    // renderer keeps ownership, so the pointer is good only until it replaces or releases the
    // array.
    static const unsigned int* mapRef(const quorRender3D& r) { return r.m_mapRef.get(); }
    static const unsigned int* mapFloat(const quorRender3D& r) { return r.m_mapFloat.get(); }

    // The private loaders of initialize, for tests that build only the textures.
    static void loadVolumetoTexture(quorRender3D& r) { r.loadVolumetoTexture(); }
    // Takes the renderer as non-const, unlike the readers, because the loader changes it.
    static void loadTransferFtoTexture(quorRender3D& r) { r.loadTransferFtoTexture(); }

    // The empty-space skipping grids and transfer-function limits.
    struct Skipping {
        GLuint refBlockMaxima;
        GLuint floatBlockMaxima;
        float refTransparentBelow;
        float floatTransparentBelow;
    };
    static Skipping skipping(const quorRender3D& r) {
        return {r.m_refBlockMaxima.name(), r.m_floatBlockMaxima.name(), r.m_refTransparentBelow,
                r.m_floatTransparentBelow};
    }

    // The floating volume's colour table, the texture of unit 8.
    static GLuint floatColourTable(const quorRender3D& r) { return r.m_floatColourTable.name(); }

    // For as long as it lives, the renderer draws with the caller's skipping grids in place
    // of its own; then each grid goes back to its owner, who releases it.
    class LentBlockMaxima {
      public:
        // During the loan the caller's two textures hold the renderer's own grids, so they must be
        // neither reset nor destroyed before this object goes. Only the grids change hands: the
        // limits m_refTransparentBelow and m_floatTransparentBelow stay the renderer's, so lent
        // grids are used together with those.
        LentBlockMaxima(quorRender3D& r, gl::Texture& reference, gl::Texture& floating)
            : m_reference(r.m_refBlockMaxima, reference),
              m_floating(r.m_floatBlockMaxima, floating) {}

      private:
        // Since Swapped cannot be copied, neither can the class around it, and the loan ends
        // exactly once.
        Swapped<gl::Texture> m_reference;
        Swapped<gl::Texture> m_floating;
    };

    // The proxy geometry and the frame's own state.
    struct Geometry {
        GLuint vaosCube, vboCube, eboCube;
        GLuint vaosRenderPlane, vboRenderPlane, eboRenderPlane;
    };
    static Geometry geometry(const quorRender3D& r) {
        return {r.vaosCube.name(),        r.vboCube.name(),        r.eboCube.name(),
                r.vaosRenderPlane.name(), r.vboRenderPlane.name(), r.eboRenderPlane.name()};
    }
    struct Clip {
        float xLeft, xRight, yTop, yBottom, zBack, zFront;
    };
    static Clip clip(const quorRender3D& r) {
        // Six floats matched by position alone, so this order must follow the fields of Clip:
        // left, right, top, bottom, back, front.
        return {r.m_fClipXLeft,   r.m_fClipXRight, r.m_fClipYTop,
                r.m_fClipYBottom, r.m_fClipZBack,  r.m_fClipZFront};
    }
    static const vmath::Matrix4f& projection(const quorRender3D& r) { return r.m_projectionMatrix; }
    static const vmath::Matrix4f& modelView(const quorRender3D& r) { return r.m_modelViewMatrix; }
    static const vmath::Matrix4f& rotation(const quorRender3D& r) { return r.m_rotationMatrix; }
    // The target stays owned by the renderer, and the pointer is null while it has none. The
    // object behind it is not const, so a test can call its changing methods even through a const
    // renderer.
    static quorFrameBufferObject* backTarget(const quorRender3D& r) { return r.m_BackFBO.get(); }
    static quorFrameBufferObject* frontTarget(const quorRender3D& r) { return r.m_FrontFBO.get(); }
    static GLuint colourProgram(const quorRender3D& r) { return r.m_ColorShader.name(); }
    static GLuint raytraceProgram(const quorRender3D& r) { return r.m_RaytraceShader.name(); }

    // For as long as it lives, the renderer draws with the caller's ray-casting program (the
    // benchmark's baseline) in place of its own; then each program goes back to its owner.
    class LentRaytraceProgram {
      public:
        // While this lives, raytraceProgram returns the lent program's name and the caller's
        // `program` holds the renderer's own. Uniform values belong to a GL program object, so
        // those set earlier in the renderer's program do not carry over to the lent one. Both the
        // renderer and `program` must outlive this object.
        LentRaytraceProgram(quorRender3D& r, gl::Program& program)
            : m_program(r.m_RaytraceShader, program) {}

      private:
        Swapped<gl::Program> m_program;
    };
};
