/*
 * Instantiates the vector and matrix templates for float, double and int, and checks at compile
 * time that each is laid out as its bare components. Nothing here runs: instantiating PlainLayout
 * makes the compiler evaluate its assertions, so a virtual function, an extra member or a
 * non-trivial copy stops the build.
 */
#include "base/vmath.h"

#include <cstddef>
#include <type_traits>

namespace vmath {

// Explicit instantiation compiles the ordinary members even if nobody calls them, so one that
// fails for int shows up here.
template class Vector2<float>;
template class Vector2<double>;
template class Vector2<int>;
template class Vector3<float>;
template class Vector3<double>;
template class Vector3<int>;
template class Matrix4<float>;
template class Matrix4<double>;
template class Matrix4<int>;

namespace {

// The renderer copies arrays of vectors into vertex buffers and hands a matrix's elements
// to the GL as they lie in memory, so each type must be its components and nothing more.
template <class T> struct PlainLayout {
    static_assert(std::is_standard_layout<Vector2<T>>::value, "Vector2 must be standard layout");
    static_assert(std::is_trivially_copyable<Vector2<T>>::value, "Vector2 must copy as bytes");
    static_assert(sizeof(Vector2<T>) == 2 * sizeof(T), "Vector2 must be exactly two elements");
    static_assert(offsetof(Vector2<T>, y) == sizeof(T), "Vector2 must hold x, then y");

    static_assert(std::is_standard_layout<Vector3<T>>::value, "Vector3 must be standard layout");
    static_assert(std::is_trivially_copyable<Vector3<T>>::value, "Vector3 must copy as bytes");
    static_assert(sizeof(Vector3<T>) == 3 * sizeof(T), "Vector3 must be exactly three elements");
    static_assert(offsetof(Vector3<T>, y) == sizeof(T) && offsetof(Vector3<T>, z) == 2 * sizeof(T),
                  "Vector3 must hold x, then y, then z");

    static_assert(std::is_standard_layout<Matrix4<T>>::value, "Matrix4 must be standard layout");
    static_assert(std::is_trivially_copyable<Matrix4<T>>::value, "Matrix4 must copy as bytes");
    static_assert(sizeof(Matrix4<T>) == 16 * sizeof(T), "Matrix4 must be exactly 16 elements");
};

// Assertions that depend on T are checked only once the template is instantiated; without these
// lines they would not fire.
template struct PlainLayout<float>;
template struct PlainLayout<double>;
template struct PlainLayout<int>;

static_assert(sizeof(float) == 4, "the GL's float is 32 bits");
// Seven elements of two 4-byte floats make 56 bytes, with no gap between neighbours.
static_assert(sizeof(Vector2f[7]) == 7 * 8, "an array of Vector2f must be packed");
static_assert(sizeof(Vector3f[7]) == 7 * 12, "an array of Vector3f must be packed");
static_assert(sizeof(Matrix4f) == 64, "Matrix4f must be 64 bytes");

} // namespace

} // namespace vmath
