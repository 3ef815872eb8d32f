// input.h - what every ray of one render reads: the scene, the render's settings and the
// camera derived from them. Made once before the first ray, never written while rendering.
#pragma once

#include <memory>

#include "accel/fast_search.h"
#include "scene/records.h"
#include "scene/scene.h"
#include "scene/settings.h"

namespace korvel {

// The camera frame derived from the scene's camera record.
struct CameraFrame {
    Vector viewvec;        /**< unit view direction */
    Vector leftvec;        /**< unit vector across the picture; columns advance along it */
    Vector looking_up;     /**< unit up vector of the frame; line 0 lies towards it */
    double frustrumwidth;  /**< tan(half_fov) */
    double frustrumheight; /**< tan(half_fov_v) */
};

struct RenderInput {
    // Derives the camera frame from the scene's camera record (see makeCamera in ray.cpp).
    // The scene's hierarchy must be built; both must outlive the input.
    RenderInput(const Scene& scene, const RenderSettings& settings);

    const Scene& scene;
    const RenderSettings& settings;
    // The scene's camera record with what the frame fills in: the unit up vector of the
    // frame, the vertical half angle and the lens vectors.
    ViewPoint view;
    CameraFrame frame;
    // What a ray that hits nothing sees: the background, or the haze colour when there is haze.
    Color background;
    Ray primary; /**< the primary-ray template: from the camera along the view direction */
    // Under --fast-search, the second hierarchy every search of the render uses; else null.
    std::shared_ptr<const FastSearch> fast;
    const Object* root() const { return scene.objects; }
    const Object* lights() const { return scene.lights; }
};

} // namespace korvel
