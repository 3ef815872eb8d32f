// placement.cpp - scale, rotation and translation of a model's vertices and normals.
#include "mesh/placement.h"

#include <cmath>

#include "objects/flat.h"
#include "scene/vector.h"

namespace korvel {

namespace {

constexpr double kPi = 3.141592653589793;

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
    if (rotated_[0]) {
        const double s = sine_[0], c = cosine_[0];
        const double y = c * v.y - s * v.z;
        const double z = s * v.y + c * v.z;
        v.y = y;
        v.z = z;
    }
    if (rotated_[1]) {
        const double s = sine_[1], c = cosine_[1];
        const double z = c * v.z - s * v.x;
        const double x = s * v.z + c * v.x;
        v.z = z;
        v.x = x;
    }
    if (rotated_[2]) {
        const double s = sine_[2], c = cosine_[2];
        const double x = c * v.x - s * v.y;
        const double y = s * v.x + c * v.y;
        v.x = x;
        v.y = y;
    }
    return v;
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
