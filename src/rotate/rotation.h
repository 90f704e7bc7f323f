// One rotation value from the caller to the engine: the eight ways a picture
// maps onto its own grid (the identity, two mirrors, three turns and two
// transpositions). Degrees come in at the export, an EXIF orientation from the
// file, and the engine's opcode goes out; every conversion is here.
#pragma once

#include <optional>

class CRotation {
  public:
    // The identity.
    CRotation() = default;

    // 0, 90 (counter-clockwise), 180 or 270 (clockwise); nothing for any other value.
    static std::optional<CRotation> FromDegrees(int degrees);
    // The engine opcode 0..7 (LJT_OP_); anything else gives the identity.
    static CRotation FromOpcode(int opcode);
    // What shows a picture stored with EXIF orientation `tag` (1..8) as it is
    // meant to be seen; the identity for 1 and for values outside 1..8.
    static CRotation FromExifOrientation(int tag);

    // This rotation followed by `next`.
    CRotation Then(const CRotation& next) const;

    int Opcode() const { return nOpcode; }
    bool IsIdentity() const { return nOpcode == 0; }
    // Width and height change places.
    bool SwapsAxes_b() const { return nOpcode >= 4; }
    // A turn without a mirror: the counter-clockwise quarter turns, 0..3, as
    // the picture-information block records them; -1 for a mirror.
    int QuarterTurns_i() const;

    bool operator==(const CRotation& other) const { return nOpcode == other.nOpcode; }
    bool operator!=(const CRotation& other) const { return nOpcode != other.nOpcode; }

  private:
    explicit CRotation(int opcode) : nOpcode(opcode) {}
    int nOpcode = 0;
};
