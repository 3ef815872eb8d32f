// placement.h - where a model's vertices and normals go: scale, rotation, translation.
#pragma once

#include "scene/records.h"

namespace korvel {

// A model's placement as the mesh block gives it. The defaults change nothing.
struct Placement {
    Vector scale{1.0, 1.0, 1.0};     /**< per axis, each above 0 */
    Vector rotate{0.0, 0.0, 0.0};    /**< degrees about x, then y, then z */
    Vector translate{0.0, 0.0, 0.0};
};

// Sine and cosine of an angle in degrees: std::sin and std::cos of (degrees mod 360) * pi /
// 180, except at whole multiples of 90 degrees, where they are exactly 0 and +-1 (a model
// turned a quarter round keeps exact coordinates).
void sinCosDegrees(double degrees, double& sine, double& cosine);

// A placement prepared for many vertices: the sines and cosines are worked out once.
//
// point(v), in this order, each step written out component by component:
//   scale:      x *= sx, y *= sy, z *= sz
//   about x:    (y, z) = (c y - s z, s y + c z)
//   about y:    (z, x) = (c z - s x, s z + c x)
//   about z:    (x, y) = (c x - s y, s x + c y)
//   translate:  x += tx, y += ty, z += tz
// A step that changes nothing (scale 1 on every axis, an angle that is a whole multiple of
// 360, a zero translation) is skipped, so the default placement hands every coordinate back
// bit for bit.
//
// normal(n) follows the inverse transpose of the same linear map: each component divided by
// the scale of its axis, then the same three rotations, then normalised. It is the identity
// when there is neither scale nor rotation; a normal that comes out not finite (or of zero
// length) is returned as zero, which a patch replaces by its face normal.
class Placer {
public:
    explicit Placer(const Placement& placement);

    Vector point(Vector v) const;
    Vector normal(Vector n) const;
    // The inverse of point()'s linear part: the turns undone about z, then y, then x, then
    // each component divided by the scale of its axis.
    Vector unplaceDirection(Vector v) const;

    bool scaled() const { return scaled_; }
    bool rotated() const { return rotated_[0] || rotated_[1] || rotated_[2]; }
    bool translated() const { return translated_; }

    // True when the default placement: every point and normal comes back unchanged.
    bool identity() const { return !scaled_ && !rotated_[0] && !rotated_[1] && !rotated_[2] && !translated_; }

private:
    Vector rotate(Vector v) const;

    Vector scale_;
    Vector translate_;
    double sine_[3];
    double cosine_[3];
    bool scaled_;
    bool rotated_[3];
    bool translated_;
};

} // namespace korvel
