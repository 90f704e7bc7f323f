#include "rotate/rotation.h"

#include "engine/ljt_types.h"

namespace {

// Each rotation as the 2 x 2 matrix it applies to a pixel's position measured
// from the picture's centre (x to the right, y down): {a, b, c, d} maps
// (x, y) to (a x + b y, c x + d y).
struct Matrix {
    int a, b, c, d;
};

constexpr Matrix kMatrices[8] = {
    {1, 0, 0, 1},    // LJT_OP_COPY
    {-1, 0, 0, 1},   // LJT_OP_FLIP_H
    {1, 0, 0, -1},   // LJT_OP_FLIP_V
    {-1, 0, 0, -1},  // LJT_OP_ROT_180
    {0, 1, 1, 0},    // LJT_OP_TRANSPOSE
    {0, -1, 1, 0},   // LJT_OP_ROT_90_CW: the top-left corner goes to the top right
    {0, 1, -1, 0},   // LJT_OP_ROT_90_CCW
    {0, -1, -1, 0},  // LJT_OP_TRANSVERSE
};

int OpcodeOf(const Matrix& m) {
    for (int op = 0; op < 8; ++op) {
        const Matrix& k = kMatrices[op];
        if (k.a == m.a && k.b == m.b && k.c == m.c && k.d == m.d) return op;
    }
    return LJT_OP_COPY;  // unreachable: the eight form a group
}

}  // namespace

std::optional<CRotation> CRotation::FromDegrees(int degrees) {
    switch (degrees) {
        case 0:
            return CRotation(LJT_OP_COPY);
        case 90:
            return CRotation(LJT_OP_ROT_90_CCW);
        case 180:
            return CRotation(LJT_OP_ROT_180);
        case 270:
            return CRotation(LJT_OP_ROT_90_CW);
        default:
            return std::nullopt;
    }
}

CRotation CRotation::FromOpcode(int opcode) {
    return CRotation(opcode >= 0 && opcode < 8 ? opcode : LJT_OP_COPY);
}

CRotation CRotation::FromExifOrientation(int tag) {
    // The tag names where the stored rows and columns belong: 6 ("right-top")
    // stores the picture's top as its left column, shown after a clockwise turn.
    switch (tag) {
        case 2:
            return CRotation(LJT_OP_FLIP_H);
        case 3:
            return CRotation(LJT_OP_ROT_180);
        case 4:
            return CRotation(LJT_OP_FLIP_V);
        case 5:
            return CRotation(LJT_OP_TRANSPOSE);
        case 6:
            return CRotation(LJT_OP_ROT_90_CW);
        case 7:
            return CRotation(LJT_OP_TRANSVERSE);
        case 8:
            return CRotation(LJT_OP_ROT_90_CCW);
        default:
            return CRotation(LJT_OP_COPY);
    }
}

CRotation CRotation::Then(const CRotation& next) const {
    const Matrix& p = kMatrices[nOpcode];
    const Matrix& q = kMatrices[next.nOpcode];
    // q after p: q * p.
    const Matrix m = {q.a * p.a + q.b * p.c, q.a * p.b + q.b * p.d, q.c * p.a + q.d * p.c,
                      q.c * p.b + q.d * p.d};
    return CRotation(OpcodeOf(m));
}

int CRotation::QuarterTurns_i() const {
    switch (nOpcode) {
        case LJT_OP_COPY:
            return 0;
        case LJT_OP_ROT_90_CCW:
            return 1;
        case LJT_OP_ROT_180:
            return 2;
        case LJT_OP_ROT_90_CW:
            return 3;
        default:
            return -1;
    }
}
