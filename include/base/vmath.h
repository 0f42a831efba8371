#pragma once

#include <cassert>
#include <cmath>

// Degrees to radians, evaluated in double precision whatever the argument's type.
#define DEG2RAD(x) ((x)*3.141592653589793 / 180.0)

// Small value types for the renderer's geometry and transforms.  Their memory layout is
// part of their contract: arrays of vectors and the 16 elements of a matrix are handed to
// the GL byte for byte, so the types hold their components and nothing else.
namespace vmath {

template <class T> class Vector2 {
  public:
    union {
        T x;
        T s;
    };
    union {
        T y;
        T t;
    };

    Vector2() : x(0), y(0) {}
    Vector2(T nx, T ny) : x(nx), y(ny) {}
    Vector2(const Vector2<T>& src) = default;
    Vector2<T>& operator=(const Vector2<T>& rhs) = default;
};

template <class T> class Vector3 {
  public:
    union {
        T x;
        T s;
        T r;
    };
    union {
        T y;
        T t;
        T g;
    };
    union {
        T z;
        T u;
        T b;
    };

    Vector3() : x(0), y(0), z(0) {}
    Vector3(T nx, T ny, T nz) : x(nx), y(ny), z(nz) {}
    Vector3(const Vector3<T>& src) = default;
    Vector3<T>& operator=(const Vector3<T>& rhs) = default;
};

// A 4x4 matrix stored column-major: the element in row r and column c is data[c * 4 + r],
// and the product composes transforms for column vectors, (A * B) applying B first.
template <class T> class Matrix4 {
  public:
    T data[16];

    Matrix4() { identity(); }
    Matrix4(const Matrix4<T>& src) = default;
    Matrix4<T>& operator=(const Matrix4<T>& rhs) = default;

    void identity() {
        for (int i = 0; i < 16; ++i) {
            data[i] = (i % 5 == 0) ? T(1) : T(0);
        }
    }

    // x is the column and y the row.
    T& at(int x, int y) {
        assert(x >= 0 && x < 4);
        assert(y >= 0 && y < 4);
        return data[x * 4 + y];
    }
    const T& at(int x, int y) const {
        assert(x >= 0 && x < 4);
        assert(y >= 0 && y < 4);
        return data[x * 4 + y];
    }

    // The elements in the order glUniformMatrix4fv expects with its transpose flag off.
    operator T*() { return data; }

    Matrix4<T> operator*(Matrix4<T> rhs) const;
    Matrix4<T> operator/(T rhs) const;
    T det() const;
    Matrix4<T> inverse() const;

    static Matrix4<T> createRotationAroundAxis(T xDeg, T yDeg, T zDeg);
    static Matrix4<T> createOrtho(T left, T right, T bottom, T top, T zNear, T zFar);
};

typedef Vector2<float> Vector2f;
typedef Vector3<float> Vector3f;
typedef Matrix4<float> Matrix4f;

namespace detail {

// Determinant of the 3x3 matrix left when row `row` and column `col` are struck out of the
// column-major 4x4 matrix `m`, as a signed sum of six products of three elements.
template <class T> T strikeOutDet(const T* m, int row, int col) {
    int rows[3];
    int cols[3];
    for (int i = 0, n = 0; i < 4; ++i) {
        if (i != row) {
            rows[n++] = i;
        }
    }
    for (int i = 0, n = 0; i < 4; ++i) {
        if (i != col) {
            cols[n++] = i;
        }
    }
    auto e = [&](int r, int c) { return m[cols[c] * 4 + rows[r]]; };
    return e(0, 0) * e(1, 1) * e(2, 2) + e(0, 1) * e(1, 2) * e(2, 0) + e(0, 2) * e(1, 0) * e(2, 1) -
           e(0, 2) * e(1, 1) * e(2, 0) - e(0, 0) * e(1, 2) * e(2, 1) - e(0, 1) * e(1, 0) * e(2, 2);
}

} // namespace detail

template <class T> Matrix4<T> Matrix4<T>::operator*(Matrix4<T> rhs) const {
    // A separate result keeps `m = m * n` and `m = n * m` correct.
    Matrix4<T> result;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            T sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum = data[k * 4 + r] * rhs.data[c * 4 + k] + sum;
            }
            result.data[c * 4 + r] = sum;
        }
    }
    return result;
}

template <class T> Matrix4<T> Matrix4<T>::operator/(T rhs) const {
    Matrix4<T> result;
    for (int i = 0; i < 16; ++i) {
        result.data[i] = data[i] / rhs;
    }
    return result;
}

// Leibniz expansion: one product per permutation of the columns, no pivoting.
template <class T> T Matrix4<T>::det() const {
    auto e = [this](int r, int c) { return data[c * 4 + r]; };
    return e(0, 0) * e(1, 1) * e(2, 2) * e(3, 3) - e(0, 0) * e(1, 1) * e(2, 3) * e(3, 2) -
           e(0, 0) * e(1, 2) * e(2, 1) * e(3, 3) + e(0, 0) * e(1, 2) * e(2, 3) * e(3, 1) +
           e(0, 0) * e(1, 3) * e(2, 1) * e(3, 2) - e(0, 0) * e(1, 3) * e(2, 2) * e(3, 1) -
           e(0, 1) * e(1, 0) * e(2, 2) * e(3, 3) + e(0, 1) * e(1, 0) * e(2, 3) * e(3, 2) +
           e(0, 1) * e(1, 2) * e(2, 0) * e(3, 3) - e(0, 1) * e(1, 2) * e(2, 3) * e(3, 0) -
           e(0, 1) * e(1, 3) * e(2, 0) * e(3, 2) + e(0, 1) * e(1, 3) * e(2, 2) * e(3, 0) +
           e(0, 2) * e(1, 0) * e(2, 1) * e(3, 3) - e(0, 2) * e(1, 0) * e(2, 3) * e(3, 1) -
           e(0, 2) * e(1, 1) * e(2, 0) * e(3, 3) + e(0, 2) * e(1, 1) * e(2, 3) * e(3, 0) +
           e(0, 2) * e(1, 3) * e(2, 0) * e(3, 1) - e(0, 2) * e(1, 3) * e(2, 1) * e(3, 0) -
           e(0, 3) * e(1, 0) * e(2, 1) * e(3, 2) + e(0, 3) * e(1, 0) * e(2, 2) * e(3, 1) +
           e(0, 3) * e(1, 1) * e(2, 0) * e(3, 2) - e(0, 3) * e(1, 1) * e(2, 2) * e(3, 0) -
           e(0, 3) * e(1, 2) * e(2, 0) * e(3, 1) + e(0, 3) * e(1, 2) * e(2, 1) * e(3, 0);
}

// Adjugate divided by the determinant.  A singular matrix yields infinite or NaN elements:
// callers that must not see them test det() first.
template <class T> Matrix4<T> Matrix4<T>::inverse() const {
    Matrix4<T> adjugate;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            const T sign = ((r + c) % 2 == 0) ? T(1) : T(-1);
            adjugate.data[c * 4 + r] = sign * detail::strikeOutDet(data, c, r);
        }
    }
    return adjugate / det();
}

// Each factor turns by the negative of its angle (right-handed, column vectors); the z
// rotation acts on a point first, then y, then x.
template <class T> Matrix4<T> Matrix4<T>::createRotationAroundAxis(T xDeg, T yDeg, T zDeg) {
    const T a = static_cast<T>(DEG2RAD(xDeg));
    const T b = static_cast<T>(DEG2RAD(yDeg));
    const T c = static_cast<T>(DEG2RAD(zDeg));
    const T ca = static_cast<T>(std::cos(static_cast<double>(a)));
    const T sa = static_cast<T>(std::sin(static_cast<double>(a)));
    const T cb = static_cast<T>(std::cos(static_cast<double>(b)));
    const T sb = static_cast<T>(std::sin(static_cast<double>(b)));
    const T cc = static_cast<T>(std::cos(static_cast<double>(c)));
    const T sc = static_cast<T>(std::sin(static_cast<double>(c)));

    Matrix4<T> rx;
    rx.data[5] = ca;
    rx.data[9] = sa;
    rx.data[6] = -sa;
    rx.data[10] = ca;

    Matrix4<T> ry;
    ry.data[0] = cb;
    ry.data[8] = -sb;
    ry.data[2] = sb;
    ry.data[10] = cb;

    Matrix4<T> rz;
    rz.data[0] = cc;
    rz.data[4] = sc;
    rz.data[1] = -sc;
    rz.data[5] = cc;

    return (rx * ry) * rz;
}

// The classic fixed-function orthographic projection.  Equal bounds divide by zero.
template <class T>
Matrix4<T> Matrix4<T>::createOrtho(T left, T right, T bottom, T top, T zNear, T zFar) {
    const T invWidth = T(1) / (right - left);
    const T invHeight = T(1) / (top - bottom);
    const T invDepth = T(1) / (zFar - zNear);

    Matrix4<T> ortho;
    ortho.data[0] = 2 * invWidth;
    ortho.data[5] = 2 * invHeight;
    ortho.data[10] = -2 * invDepth;
    ortho.data[12] = -(right + left) * invWidth;
    ortho.data[13] = -(top + bottom) * invHeight;
    ortho.data[14] = -(zFar + zNear) * invDepth;
    return ortho;
}

// Instantiated once, in vmath.cpp.
extern template class Vector2<float>;
extern template class Vector2<double>;
extern template class Vector2<int>;
extern template class Vector3<float>;
extern template class Vector3<double>;
extern template class Vector3<int>;
extern template class Matrix4<float>;
extern template class Matrix4<double>;
extern template class Matrix4<int>;

} // namespace vmath
