// Four-by-four matrices of doubles for every transform of the scene.
//
// Conventions, stated once:
// - Column-major storage: entry (i, j), rows and columns counted from 1,
//   lies at entries[4*(j-1) + (i-1)]. The sixteen values go to OpenGL in
//   storage order with transpose GL_FALSE.
// - Matrices act on column vectors: a point p becomes M * p, so a
//   translation lies in positions 12 to 14.
// - multiplyX(A): this = this * A, so A acts on a point first.
// - Angles are radians; callers pass cos and sin, never the angle.
// - Every sum is formed left to right, so results are bit-exact.
#pragma once

struct Matrix4 {
    double entries[16] = {};

    void setZero();
    void setIdentity();

    // Rotation by the angle whose cosine and sine are given, about the axis
    // (x, y, z) through the origin, right-handed. The axis need not be unit
    // length but must not be zero: that ends the program with an assertion.
    Matrix4& setRotation(double cosTheta, double sinTheta, double x, double y, double z);

    // this = this * a. a must not be this matrix.
    void multiplyRight(const Matrix4& a);

    // this = this * T(tx, ty, tz); only positions 12 to 15 change.
    void multiplyTranslation(double tx, double ty, double tz);

    // this = this * diag(s, s, s, 1); only positions 0 to 11 change.
    void multiplyScale(double s);

    // glOrtho's box: z = -nearZ maps to depth -1, z = -farZ to +1.
    void setOrthographic(double left, double right, double bottom, double top, double nearZ,
                         double farZ);

    // Rounds each entry to float (nearest, ties to even) into destination,
    // in column order, and returns destination.
    float* toFloatColumns(float* destination) const;
};

// The one staging area through which every matrix reaches glUniformMatrix4fv.
// Fill it with toFloatColumns and hand it on at once.
extern float matrixFloatBuffer[16];
