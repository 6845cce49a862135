// Matrix4's operations, under the conventions that LinearR4.h states.

// The rotation check must hold in release builds too.
#undef NDEBUG
#include "LinearR4.h"

#include <cassert>
#include <cmath>

// Entries are doubles stored column by column, row r of column c at entries[r + 4 * c]. The
// multiply methods put the new factor on the right, so it acts on a vector first. toFloatColumns
// narrows the result for OpenGL; each conversion into this shared buffer overwrites the last.
float matrixFloatBuffer[16];

void Matrix4::setZero()
{
    for (double& entry : entries)
        entry = 0.0;
}

void Matrix4::setIdentity()
{
    setZero();
    entries[0] = entries[5] = entries[10] = entries[15] = 1.0;
}

Matrix4& Matrix4::setRotation(double cosTheta, double sinTheta, double x, double y, double z)
{
    double normSq = x * x + y * y + z * z;
    // A zero axis has no direction to normalise. The cosine and sine are used as given, so they
    // must belong to one angle.
    assert(normSq > 0.0);
    double k = 1.0 / std::sqrt(normSq);
    double ux = k * x;
    double uy = k * y;
    double uz = k * z;
    double t = 1.0 - cosTheta;
    double qx = t * ux;
    double qy = t * uy;
    double qz = t * uz;

    double* m = entries;
    m[0] = qx * ux + cosTheta;
    m[1] = qx * uy + sinTheta * uz;
    m[2] = qx * uz - sinTheta * uy;
    m[3] = 0.0;
    m[4] = qy * ux - sinTheta * uz;
    m[5] = qy * uy + cosTheta;
    m[6] = qy * uz + sinTheta * ux;
    m[7] = 0.0;
    m[8] = qz * ux + sinTheta * uy;
    m[9] = qz * uy - sinTheta * ux;
    m[10] = qz * uz + cosTheta;
    m[11] = 0.0;
    m[12] = 0.0;
    m[13] = 0.0;
    m[14] = 0.0;
    m[15] = 1.0;
    return *this;
}

void Matrix4::multiplyRight(const Matrix4& a)
{
    const double* b = a.entries;
    for (int row = 0; row < 4; ++row) {
        // The row is saved first because each new entry needs all four old ones. The argument must
        // be another matrix, or later rows would read entries already overwritten.
        double m1 = entries[row];
        double m2 = entries[row + 4];
        double m3 = entries[row + 8];
        double m4 = entries[row + 12];
        for (int column = 0; column < 4; ++column) {
            const double* bColumn = b + 4 * column;
            entries[row + 4 * column] =
                m1 * bColumn[0] + m2 * bColumn[1] + m3 * bColumn[2] + m4 * bColumn[3];
        }
    }
}

void Matrix4::multiplyTranslation(double tx, double ty, double tz)
{
    // A translation differs from the identity only in its last column, so only entries 12 to 15
    // change.
    for (int row = 0; row < 4; ++row)
        entries[row + 12] =
            entries[row] * tx + entries[row + 4] * ty + entries[row + 8] * tz + entries[row + 12];
}

void Matrix4::multiplyScale(double s)
{
    // Stopping at 12 leaves the translation column unscaled.
    for (int k = 0; k < 12; ++k)
        entries[k] *= s;
}

void Matrix4::setOrthographic(double left, double right, double bottom, double top, double nearZ,
                              double farZ)
{
    // Opposite bounds must differ. With nearZ -3 and farZ 3, rz is -1/6 and entries[10] is -1/3,
    // so eye z 3 maps to depth -1.
    double rx = 1.0 / (left - right);
    double ry = 1.0 / (bottom - top);
    double rz = 1.0 / (nearZ - farZ);
    setZero();
    entries[0] = -2.0 * rx;
    entries[5] = -2.0 * ry;
    entries[10] = 2.0 * rz;
    entries[12] = (right + left) * rx;
    entries[13] = (top + bottom) * ry;
    entries[14] = (farZ + nearZ) * rz;
    entries[15] = 1.0;
}

float* Matrix4::toFloatColumns(float* destination) const
{
    for (int k = 0; k < 16; ++k)
        destination[k] = static_cast<float>(entries[k]);
    return destination;
}
