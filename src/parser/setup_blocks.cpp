// setup_blocks.cpp - the blocks that set up the scene rather than add geometry: settings,
// surface, camera and light.
#include <cmath>
#include <cstdio>

#include "parser/blocks.h"
#include "parser/parser.h"
#include "render/light.h"
#include "scene/records.h"
#include "scene/scene.h"
#include "scene/settings.h"
#include "scene/arena.h"
#include "scene/vector.h"

namespace korvel {

namespace {

constexpr double kPi = 3.141592653589793;

// Degrees of a full cone or field angle to the half angle in radians, in the written order.
double halfAngle(double degrees) { return degrees * 0.5 * kPi / 180.0; }

// Word-to-value tables for the entries whose value is one of a fixed set of words; a word not
// listed gives the entry's own message.
constexpr Choice kOutputTypes[] = {{"tga", IMAGE_TGA}, {"bmp", IMAGE_BMP}, {"ppm", IMAGE_PPM}};
constexpr Choice kJitter[] = {{"yes", 1}, {"no", 0}};
constexpr Choice kAntialiasing[] = {{"none", AA_NONE}, {"quick", AA_QUICK}, {"adaptive", AA_ADAPTIVE}};
constexpr Choice kReflectionTypes[] = {{"sharp", 0}, {"fuzzy", 1}};
constexpr Choice kProjections[] = {{"flat", 0}, {"fisheye", 1}};
constexpr Choice kLightTypes[] = {{"point", LIGHT_POINT}, {"spot", LIGHT_SPOT}};
constexpr Choice kAttenuations[] = {{"none", ATTENUATION_NONE}, {"d", ATTENUATION_D}, {"d2", ATTENUATION_D2}};
constexpr Choice kShadowTypes[] = {{"sharp", SHADOW_SHARP}, {"smooth", SHADOW_SMOOTH}};

// A colour a surface can show: every component from 0 to 1.
bool isSurfaceColor(const Color& color) {
    // Both ends of 0..1 are allowed, so 0 and 1 pass and 1.2 fails.
    return !(color.red < 0.0 || color.red > 1.0 || color.green < 0.0 || color.green > 1.0 || color.blue < 0.0 ||
             color.blue > 1.0);
}

// A colour a light can give: every component above 0.
bool isLightColor(const Color& color) { return color.red > 0.0 && color.green > 0.0 && color.blue > 0.0; }

// Stops on a light's value out of its range, checked as soon as the entry `keyword` is read.
void checkLightValue(const SceneFile& file, int keyword, const Color& color, double radius, int samples) {
    // Called after every entry with the current values, but only the keyword just read is checked,
    // so the radius default of 0 is never rejected unless a radius entry appears.
    switch (keyword) {
    case KW_COLOR:
        if (!isLightColor(color)) syntaxError(file, " invalid color component(s)");
        break;
    case KW_RADIUS:
        if (!(radius > 0.0)) syntaxError(file, " smooth light radius must be greater than 0");
        break;
    case KW_SAMPLES:
    case KW_LIGHT_SAMPLES:
        if (samples <= 0) syntaxError(file, " smooth light samples must be greater than 0");
        break;
    }
}

// Where the camera's entries stand, for the diagnostics of the frame checks.
struct CameraEntries {
    // Each EntryCount records how often its entry was given and where it first appeared, so each
    // failure can point at the entry to blame.
    EntryCount positions, lookAts, ups, fovs, ratios, focalLengths, focalPoints;
};

// Stops unless the camera's frame can be built and its projection is finite: the render
// would otherwise normalise zero vectors or take the tangent of a right angle.
void checkFrame(const Block& block, const ViewPoint& view, double fov, const CameraEntries& at) {
    const Vector viewDirection = sub(view.look_at, view.position);
    const double viewLength = length(viewDirection);
    // A look_at equal to position is blamed on the first look_at entry.
    if (!(viewLength > 0.0))
        block.fail(" camera look_at cannot be equal to position", "look_at is the same point as position",
                   at.lookAts.first);
    const double upLength = length(view.up);
    if (!(upLength > 0.0)) block.fail(" camera up vector cannot be null", "the up vector is <0 0 0>", at.ups.first);
    Vector unitUp = view.up;
    Vector unitView = viewDirection;
    VecNorm(&unitUp);
    VecNorm(&unitView);
    // The vectors are normalised first, so the side's length is the sine of the angle between
    // them, zero only when they are parallel.
    const Vector side = cross(unitUp, unitView);
    if (!(length(side) > 0.0))
        block.fail(" camera up vector cannot be parallel to the view direction",
                   "the up vector is parallel to the view direction from position to look_at", at.ups.first);
    if (!(view.ratio > 0.0))
        block.fail(" camera ratio must be greater than 0", "the ratio must be greater than 0", at.ratios.first);
    // The fov range applies only to projection 0, flat; fisheye, projection 1, is exempt.
    if (view.projection != 1 && !(fov > 0.0 && fov < 180.0))
        block.fail(" camera fov must be between 0 and 180 degrees for a flat projection",
                   "a flat projection needs a fov between 0 and 180 degrees", at.fovs.first);
}

} // namespace

// ---- settings ----

void readSettings(SceneFile& file) {
    // The scene is reached through the file's reader; the header gives only the main thread's
    // reader a scene.
    Scene& scene = *file.reader().scene;
    RenderSettings& settings = scene.settings;
    EntryCount names;
    EntryCount types;
    // Each entry binds a keyword to the field it writes; display has no field, since the loop
    // below reads its two numbers, and jpeg_quality is accepted with nothing read.
    const Entry entries[] = {
        {KW_BACKGROUND, scene.background},
        {KW_DISPLAY},
        {KW_OUTPUT_TYPE, settings.imageType, kOutputTypes, " invalid output file type specified", &types},
        {KW_OUTPUT_NAME, settings.display.name, &names},
        {KW_JITTER, settings.jitter, kJitter, " jitter must be either 'yes' or 'no'"},
        {KW_ANTIALIASING, settings.antialias, kAntialiasing, " invalid anti-aliasing type specified"},
        {KW_AA_DISTANCE, settings.adaptDistance},
        {KW_HAZE_COLOR, scene.haze.color},
        {KW_HAZE_FACTOR, scene.haze.factor},
        {KW_JPEG_QUALITY}, // takes no value
    };
    Block block(file, "settings", entries);

    // The defaults are written after the table is built and before any entry is read, so only the
    // entries given overwrite them; imageType and display.name are not reset.
    scene.background = Color{0.0, 0.0, 0.0};
    settings.display.width = 320;
    settings.display.height = 240;
    settings.jitter = 0;
    settings.antialias = AA_NONE;
    settings.adaptDistance = 64;
    scene.haze.factor = 0.0;
    scene.haze.color = Color{0.0, 0.0, 0.0};

    while (const Entry* entry = block.next()) {
        if (entry->keyword == KW_DISPLAY) {
            // Width is read first, then height.
            settings.display.width = readInteger(file);
            settings.display.height = readInteger(file);
        }
    }
    // output_name and output_type must each appear exactly once.
    block.requireOnce(" error in settings structure declaration", {&names, &types});
}

// ---- surface ----

void readSurface(SceneFile& file) {
    Surface read; // the defaults, whatever the previous surface held
    // The entries write into the local read, so the reader's current surface is untouched until
    // the block has been read.
    const Entry entries[] = {
        {KW_REFLECTION, read.reflection},
        {KW_REFRACTION, read.refraction},
        {KW_REFRACTION_INDEX, read.refraction_index},
        {KW_COLOR, read.color},
        {KW_AMBIENT, read.ambient},
        {KW_BRILLIANCE, read.brilliance},
        {KW_ROUGHNESS, read.roughness},
        {KW_DIFFUSE, read.diffuse},
        {KW_SPECULAR, read.specular},
        {KW_REFLECTION_TYPE, read.reflection_type, kReflectionTypes, " invalid reflection type specified"},
        {KW_REFLECTION_SAMPLES, read.reflection_samples},
        {KW_REFLECTION_RADIUS, read.reflection_radius},
    };
    Block block(file, "surface", entries);
    while (const Entry* entry = block.next()) {
        // Checked after each entry as it is read; an index below 1 gets a note on the options
        // console and is raised to 1.
        if (entry->keyword == KW_REFRACTION_INDEX && read.refraction_index < 1.0) {
            file.reader().options->console.print(" indice of refraction cannot be lower than 1.0");
            read.refraction_index = 1.0;
        }
        if (entry->keyword == KW_COLOR && !isSurfaceColor(read.color)) syntaxError(file, " invalid color component(s)");
    }
    // The record comes from the reader's element store, and the reader's surface pointer moves to
    // it, so primitives read later take this surface.
    Surface* made = file.reader().store.make<Surface>();
    *made = read;
    file.reader().surface = made;
    ++file.reader().counts.surfaces;
}

// ---- camera ----

void readCamera(SceneFile& file) {
    ViewPoint& view = file.reader().scene->camera;
    view.up = Vector{0.0, 0.0, 1.0};
    view.half_fov = kPi / 8.0;
    view.ratio = 4.0 / 3.0;
    view.aperture = 0.0;
    view.focal_length = 10.0;
    view.samples = 16;
    view.projection = 0;
    double fov = 45.0; // degrees, for the flat-projection range test
    Vector focalPoint{0.0, 0.0, 0.0};
    CameraEntries at;
    // Both samples keywords write the same field and have no counter; position and look_at carry
    // the counters checked after the loop.
    const Entry entries[] = {
        {KW_POSITION, view.position, &at.positions},
        {KW_LOOK_AT, view.look_at, &at.lookAts},
        {KW_UP, view.up, &at.ups},
        {KW_FOCAL_POINT, focalPoint, &at.focalPoints},
        {KW_FOV, fov, &at.fovs},
        {KW_RATIO, view.ratio, &at.ratios},
        {KW_APERTURE, view.aperture},
        {KW_FOCAL_LENGTH, view.focal_length, &at.focalLengths},
        {KW_SAMPLES, view.samples},
        {KW_CAMERA_SAMPLES, view.samples},
        {KW_PROJECTION_TYPE, view.projection, kProjections, " invalid camera projection type specified"},
    };

    Block block(file, "camera", entries);
    while (const Entry* entry = block.next()) {
        const bool samplesEntry = entry->keyword == KW_SAMPLES || entry->keyword == KW_CAMERA_SAMPLES;
        // A samples value below 1 fails as soon as it is read.
        if (samplesEntry && view.samples < 1) syntaxError(file, " camera samples must be greater than 0");
    }
    // half_fov is recomputed only when a fov was given; otherwise it keeps pi/8, the default 45
    // degrees.
    if (at.fovs.given > 0) view.half_fov = halfAngle(fov);

    block.requireOnce(" error in camera structure declaration", {&at.positions, &at.lookAts});
    if (at.focalLengths.given > 0 && at.focalPoints.given > 0) {
        // The error points at whichever of the two entries first appeared later, the one that made
        // the pair conflict.
        const Spot later = at.focalLengths.first.at > at.focalPoints.first.at ? at.focalLengths.first
                                                                              : at.focalPoints.first;
        block.fail(" focal lenght OR focal point must be defined", "give focal_length or focal_point, not both", later);
    }
    if (at.focalPoints.given > 0) {
        const double dx = view.position.x - focalPoint.x;
        const double dy = view.position.y - focalPoint.y;
        const double dz = view.position.z - focalPoint.z;
        // The focal length becomes the distance to the focal point; e.g. <0 0 0> to <3 4 0> gives
        // 5.
        view.focal_length = std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    // The frame checks run last, after position and look_at are known to be given once each.
    checkFrame(block, view, fov, at);
}

// ---- light ----

void readLight(SceneFile& file) {
    Vector position{0.0, 0.0, 0.0};
    Color color{1.0, 1.0, 1.0};
    int lightType = LIGHT_POINT;
    int attenuationType = ATTENUATION_D2;
    int shadowType = SHADOW_SHARP;
    // Angles are kept in degrees and turned into cosines of half angles only in the makeLight call
    // below.
    double minAngle = 10.0; // degrees
    double maxAngle = 30.0;
    Vector target{0.0, 0.0, 0.0};
    double radius = 0.0;
    int samples = 0;
    EntryCount colors, positions, radii, sampleCounts, targets;
    const Entry entries[] = {
        {KW_POSITION, position, &positions},
        {KW_COLOR, color, &colors},
        {KW_LIGHT_TYPE, lightType, kLightTypes, " invalid light type specified"},
        {KW_ATTENUATION_TYPE, attenuationType, kAttenuations, " invalid light attenuation type specified"},
        {KW_SHADOW_TYPE, shadowType, kShadowTypes, " invalid shadow type specified"},
        {KW_MIN_ANGLE, minAngle},
        {KW_MAX_ANGLE, maxAngle},
        {KW_TARGET, target, &targets},
        {KW_RADIUS, radius, &radii},
        {KW_SAMPLES, samples, &sampleCounts},
        {KW_LIGHT_SAMPLES, samples, &sampleCounts},
    };

    Block block(file, "light", entries);
    while (const Entry* entry = block.next()) checkLightValue(file, entry->keyword, color, radius, samples);

    // Point lights never read the direction; without a target it stays zero.
    const Vector direction = targets.given > 0 ? sub(target, position) : Vector{0.0, 0.0, 0.0};
    const char* const missing = " Error in light structure - missing parameters";
    // A target at the light's position is blamed on the first target entry.
    if (targets.given > 0 && length(direction) == 0.0)
        block.fail(" Error in light structure - invalid target", "the target is the light's position", targets.first);
    // Exactly one colour and one position are needed.
    block.requireOnce(missing, {&colors, &positions});
    // Only smooth shadows need exactly one radius and one samples entry.
    if (shadowType == SHADOW_SMOOTH)
        block.requireOnce(missing, {&radii, &sampleCounts}, "a light with smooth shadows needs 'radius' and 'samples'");
    if (lightType == LIGHT_SPOT && targets.given == 0)
        block.fail(missing,
                   "missing 'target' in light block (opened at " + block.openedAt() + "); a spot light needs one");

    // The default angles give cos(5 deg), about 0.9962, and cos(15 deg), about 0.9659; the
    // direction is passed as target minus position.
    makeLight(file.reader().store, position.x, position.y, position.z, color.red, color.green, color.blue, lightType, attenuationType,
              shadowType, radius, samples, std::cos(halfAngle(minAngle)), std::cos(halfAngle(maxAngle)), direction.x,
              direction.y, direction.z);
    // The reader counts one light per block read.
    ++file.reader().counts.lights;
}

} // namespace korvel
