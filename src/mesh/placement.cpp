// placement.cpp - scale, rotation and translation of a model's vertices and normals.
#include "mesh/placement.h"

#include <cmath>

#include "objects/flat.h"
#include "scene/vector.h"

namespace korvel {

namespace {

constexpr double kPi = 3.141592653589793;

// Turns the pair (a, b) in its plane by the angle whose sine is s and cosine c.
void turn(double& a, double& b, double s, double c) {
    const double turnedA = c * a - s * b;
    const double turnedB = s * a + c * b;
    a = turnedA;
    b = turnedB;
}

} // namespace

void sinCosDegrees(double degrees, double& sine, double& cosine) {
    const double turn = std::fmod(degrees, 360.0); // exact; keeps the sign of degrees
    if (turn == 0.0) {
        sine = 0.0;
        cosine = 1.0;
    } else if (turn == 90.0 || turn == -270.0) {
        sine = 1.0;
        cosine = 0.0;
    } else if (turn == 180.0 || turn == -180.0) {
        sine = 0.0;
        cosine = -1.0;
    } else if (turn == 270.0 || turn == -90.0) {
        sine = -1.0;
        cosine = 0.0;
    } else {
        const double radians = turn * kPi / 180.0;
        sine = std::sin(radians);
        cosine = std::cos(radians);
    }
}

Placer::Placer(const Placement& placement) : scale_(placement.scale), translate_(placement.translate) {
    scaled_ = scale_.x != 1.0 || scale_.y != 1.0 || scale_.z != 1.0;
    const double angles[3] = {placement.rotate.x, placement.rotate.y, placement.rotate.z};
    for (int axis = 0; axis < 3; ++axis) {
        sinCosDegrees(angles[axis], sine_[axis], cosine_[axis]);
        rotated_[axis] = !(sine_[axis] == 0.0 && cosine_[axis] == 1.0);
    }
    translated_ = translate_.x != 0.0 || translate_.y != 0.0 || translate_.z != 0.0;
}

Vector Placer::rotate(Vector v) const {
    // About x the pair is (y, z), about y (z, x), about z (x, y).
    if (rotated_[0]) turn(v.y, v.z, sine_[0], cosine_[0]);
    if (rotated_[1]) turn(v.z, v.x, sine_[1], cosine_[1]);
    if (rotated_[2]) turn(v.x, v.y, sine_[2], cosine_[2]);
    return v;
}

Vector Placer::unplaceDirection(Vector v) const {
    if (rotated_[2]) turn(v.x, v.y, -sine_[2], cosine_[2]);
    if (rotated_[1]) turn(v.z, v.x, -sine_[1], cosine_[1]);
    if (rotated_[0]) turn(v.y, v.z, -sine_[0], cosine_[0]);
    return {v.x / scale_.x, v.y / scale_.y, v.z / scale_.z};
}

Vector Placer::point(Vector v) const {
    if (scaled_) v = {v.x * scale_.x, v.y * scale_.y, v.z * scale_.z};
    v = rotate(v);
    if (translated_) v = {v.x + translate_.x, v.y + translate_.y, v.z + translate_.z};
    return v;
}

Vector Placer::normal(Vector n) const {
    if (!scaled_ && !rotated_[0] && !rotated_[1] && !rotated_[2]) return n;
    if (scaled_) n = {n.x / scale_.x, n.y / scale_.y, n.z / scale_.z};
    n = rotate(n);
    VecNorm(&n);
    if (!isFiniteVector(n)) n = {0.0, 0.0, 0.0};
    return n;
}

} // namespace korvel
