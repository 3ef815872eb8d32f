// settings.cpp - the blocks that set up the scene rather than add geometry: settings,
// surface, camera and light.
#include <cmath>
#include <cstdio>
#include <cstring>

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

// Compares strTemp, which each caller fills with Lire_Chaine just before, by exact strcmp, so
// "TGA" does not match "tga".
bool isText(const char* text) { return std::strcmp(strTemp, text) == 0; }

// Degrees of a full cone or field angle to the half angle in radians, in the written order.
double halfAngle(double degrees) { return degrees * 0.5 * kPi / 180.0; }

} // namespace

// ---- settings ----

void yy_settings(SceneFile& file) {
    // The opening brace is checked before any default below is written.
    expectOpeningBrace(file);

    // Every settings block starts again from these defaults, so a second block does not keep the
    // first one's background, size or haze; iImageType and myDisplay.name are not reset here.
    myBackGroundColor = Color{0.0, 0.0, 0.0};
    myDisplay.width = 320;
    myDisplay.height = 240;
    jitter = 0;
    iAntialias = AA_NONE;
    adapt_dist = 64;
    myHaze.factor = 0.0;
    myHaze.color = Color{0.0, 0.0, 0.0};
    // names and types count the output_name and output_type entries; the check after the loop
    // needs exactly one of each.
    int names = 0;
    int types = 0;

    // Each pass reads one keyword and switches on mot_cle; the loop ends at the closing brace.
    while (Lire_MotCle(file) != TOK_RBRACE) {
        switch (mot_cle) {
        case KW_BACKGROUND:
            Lire_RVB(file);
            myBackGroundColor = rvb_tmp;
            break;
        case KW_DISPLAY:
            // Setting type_motcle to NUM_INTEGER before the two reads makes the numbers land in
            // val_INT, read as width then height, e.g. display 640 480 gives 640 by 480.
            type_motcle = NUM_INTEGER;
            if (Lire_MotCle(file) != TOK_NUMBER) yyerror(" Integer value expected");
            myDisplay.width = val_INT;
            if (Lire_MotCle(file) != TOK_NUMBER) yyerror(" Integer value expected");
            myDisplay.height = val_INT;
            break;
        case KW_OUTPUT_TYPE:
            Lire_Chaine(file);
            if (isText("tga"))
                iImageType = IMAGE_TGA;
            else if (isText("bmp"))
                iImageType = IMAGE_BMP;
            else if (isText("ppm"))
                iImageType = IMAGE_PPM;
            else
                yyerror(" invalid output file type specified");
            // Counted once per output_type entry, so a block giving it twice fails the check at
            // the end.
            ++types;
            break;
        case KW_OUTPUT_NAME:
            Lire_Chaine(file);
            myDisplay.name = strTemp;
            // Counted per entry, so a second output_name also fails the final check rather than
            // replacing the first.
            ++names;
            break;
        case KW_JITTER:
            Lire_Chaine(file);
            if (isText("yes"))
                jitter = 1;
            else if (isText("no"))
                jitter = 0;
            else
                yyerror(" jitter must be either 'yes' or 'no'");
            break;
        case KW_ANTIALIASING:
            Lire_Chaine(file);
            if (isText("none"))
                iAntialias = AA_NONE;
            else if (isText("quick"))
                iAntialias = AA_QUICK;
            else if (isText("adaptive"))
                iAntialias = AA_ADAPTIVE;
            else
                yyerror(" invalid anti-aliasing type specified");
            break;
        case KW_AA_DISTANCE:
            // Lire_Entier reads the integer left in val_INT for the adaptive anti-aliasing
            // distance, which defaults to 64 above.
            Lire_Entier(file);
            adapt_dist = val_INT;
            break;
        case KW_HAZE_COLOR:
            Lire_RVB(file);
            myHaze.color = rvb_tmp;
            break;
        case KW_HAZE_FACTOR:
            Lire_Decimal(file);
            myHaze.factor = val_DBL;
            break;
        case KW_JPEG_QUALITY:
            // The keyword is accepted, and nothing is read or stored for it.
            break;
        default:
            // Any keyword not listed above stops the reading with this message.
            yyerror(" Unkown parameter in settings structure");
        }
    }
    // Exactly one name and one type: none, or two of either, is an error; e.g. two output_name
    // entries leave names at 2.
    if (names != 1 || types != 1) yyerror(" error in settings structure declaration");
}

// ---- surface ----

void yy_surface(SceneFile& file) {
    expectOpeningBrace(file);

    // Fields not given in the block keep Surface's own defaults rather than the previous surface's
    // values.
    Surface read; // the defaults, whatever the previous surface held
    while (Lire_MotCle(file) != TOK_RBRACE) {
        switch (mot_cle) {
        case KW_REFLECTION:
            Lire_Decimal(file);
            read.reflection = val_DBL;
            break;
        case KW_REFRACTION:
            Lire_Decimal(file);
            read.refraction = val_DBL;
            break;
        case KW_REFRACTION_INDEX:
            Lire_Decimal(file);
            read.refraction_index = val_DBL;
            // A refraction index below 1 is not an error: a note is printed and the value is
            // raised to 1, e.g. 0.8 becomes 1.0.
            if (read.refraction_index < 1.0) {
                std::printf(" indice of refraction cannot be lower than 1.0");
                read.refraction_index = 1.0;
            }
            break;
        case KW_COLOR:
            Lire_RVB(file);
            // Each component must lie in 0..1 with both ends allowed, so 1.0 passes and 1.2 fails.
            if (rvb_tmp.red < 0.0 || rvb_tmp.red > 1.0 || rvb_tmp.green < 0.0 || rvb_tmp.green > 1.0 ||
                rvb_tmp.blue < 0.0 || rvb_tmp.blue > 1.0)
                yyerror(" invalid color component(s)");
            read.color = rvb_tmp;
            break;
        case KW_AMBIENT:
            Lire_Decimal(file);
            read.ambient = val_DBL;
            break;
        case KW_BRILLIANCE:
            Lire_Decimal(file);
            read.brilliance = val_DBL;
            break;
        case KW_ROUGHNESS:
            Lire_Decimal(file);
            read.roughness = val_DBL;
            break;
        case KW_DIFFUSE:
            Lire_Decimal(file);
            read.diffuse = val_DBL;
            break;
        case KW_SPECULAR:
            Lire_Decimal(file);
            read.specular = val_DBL;
            break;
        case KW_REFLECTION_TYPE:
            Lire_Chaine(file);
            // sharp is stored as 0 and fuzzy as 1 in reflection_type.
            if (isText("sharp"))
                read.reflection_type = 0;
            else if (isText("fuzzy"))
                read.reflection_type = 1;
            else
                yyerror(" invalid reflection type specified");
            break;
        case KW_REFLECTION_SAMPLES:
            Lire_Entier(file);
            read.reflection_samples = val_INT;
            break;
        case KW_REFLECTION_RADIUS:
            Lire_Decimal(file);
            read.reflection_radius = val_DBL;
            break;
        default:
            yyerror(" Unkown parameter in surface structure");
        }
    }
    // The record is made and filled only after the closing brace, so currentSurface changes only
    // once the whole block is read; primitives read after this block take this surface.
    Surface* made = newRecord<Surface>();
    *made = read;
    currentSurface = made;
    // iNumSurface counts surface blocks, one per block read.
    ++iNumSurface;
}

// ---- camera ----

void yy_camera(SceneFile& file) {
    // The camera's optional fields go back to defaults for each camera block; position and look_at
    // are not reset, but the checks after the loop require each exactly once.
    ViewPoint& view = myViewPoint;
    view.up = Vector{0.0, 0.0, 1.0};
    // pi/8 is the half angle of the default 45 degree fov kept in fov below, so the two defaults
    // agree.
    view.half_fov = kPi / 8.0;
    view.ratio = 4.0 / 3.0;
    view.aperture = 0.0;
    view.focal_length = 10.0;
    view.samples = 16;
    view.projection = 0;
    double fov = 45.0; // degrees, for the flat-projection range test
    int positions = 0;
    int lookAts = 0;
    int focalLengths = 0;
    int focalPoints = 0;
    Vector focalPoint{0.0, 0.0, 0.0};

    expectOpeningBrace(file);
    while (Lire_MotCle(file) != TOK_RBRACE) {
        switch (mot_cle) {
        case KW_POSITION:
            // readVectorEntry gets the counter that the declaration check after the loop compares
            // with 1.
            readVectorEntry(file, view.position, positions);
            break;
        case KW_LOOK_AT:
            readVectorEntry(file, view.look_at, lookAts);
            break;
        case KW_UP:
            Lire_Vecteur(file);
            view.up = vect_tmp;
            break;
        case KW_FOCAL_POINT:
            Lire_Vecteur(file);
            focalPoint = vect_tmp;
            ++focalPoints;
            break;
        case KW_FOV:
            Lire_Decimal(file);
            fov = val_DBL;
            // fov keeps the degrees for the flat range test, and half_fov the half angle in
            // radians; e.g. 60 gives 0.5236.
            view.half_fov = halfAngle(val_DBL);
            break;
        case KW_RATIO:
            Lire_Decimal(file);
            view.ratio = val_DBL;
            break;
        case KW_APERTURE:
            Lire_Decimal(file);
            view.aperture = val_DBL;
            break;
        case KW_FOCAL_LENGTH:
            Lire_Decimal(file);
            view.focal_length = val_DBL;
            ++focalLengths;
            break;
        case KW_SAMPLES:
        // Both keywords write the same field, and a value below 1 is rejected.
        case KW_CAMERA_SAMPLES:
            Lire_Entier(file);
            view.samples = val_INT;
            if (view.samples < 1) yyerror(" camera samples must be greater than 0");
            break;
        case KW_PROJECTION_TYPE:
            Lire_Chaine(file);
            if (isText("flat"))
                view.projection = 0;
            else if (isText("fisheye"))
                view.projection = 1;
            else
                yyerror(" invalid camera projection type specified");
            break;
        default:
            yyerror(" Unkown parameter in camera structure");
        }
    }

    // Exactly one position and exactly one look_at are needed.
    if (positions != 1 || lookAts != 1) yyerror(" error in camera structure declaration");
    // Giving both a focal length and a focal point is an error, whatever their order.
    if (focalLengths > 0 && focalPoints > 0) yyerror(" focal lenght OR focal point must be defined");
    if (focalPoints > 0) {
        const double dx = view.position.x - focalPoint.x;
        const double dy = view.position.y - focalPoint.y;
        const double dz = view.position.z - focalPoint.z;
        // The focal length becomes the distance from the camera to the focal point; e.g. position
        // <0 0 0> and focal point <3 4 0> give 5.
        view.focal_length = std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    // A camera whose frame cannot be built: the render would normalise zero vectors.
    const Vector viewDirection = sub(view.look_at, view.position);
    const double viewLength = length(viewDirection);
    // Written as !(x > 0) so that a NaN length is rejected as well as zero.
    if (!(viewLength > 0.0)) yyerror(" camera look_at cannot be equal to position");
    const double upLength = length(view.up);
    if (!(upLength > 0.0)) yyerror(" camera up vector cannot be null");
    Vector unitUp = view.up;
    Vector unitView = viewDirection;
    // Both vectors are normalised before the cross product, so the side's length is the sine of
    // the angle between them and is zero only when they are parallel.
    VecNorm(&unitUp);
    VecNorm(&unitView);
    const Vector side = cross(unitUp, unitView);
    if (!(length(side) > 0.0)) yyerror(" camera up vector cannot be parallel to the view direction");
    if (!(view.ratio > 0.0)) yyerror(" camera ratio must be greater than 0");
    // The fov range applies only to the flat projection, projection 0; fisheye, projection 1,
    // takes any fov.
    if (view.projection != 1 && !(fov > 0.0 && fov < 180.0))
        yyerror(" camera fov must be between 0 and 180 degrees for a flat projection");
}

// ---- light ----

void yy_light(SceneFile& file) {
    Vector position{0.0, 0.0, 0.0};
    Color color{1.0, 1.0, 1.0};
    int lightType = LIGHT_POINT;
    int attenuationType = ATTENUATION_D2;
    int shadowType = SHADOW_SHARP;
    // Angles are kept as cosines of half angles: the default 10 degrees gives cos(5 deg), about
    // 0.9962, and 30 degrees gives cos(15 deg), about 0.9659.
    double minAngleCos = std::cos(halfAngle(10.0));
    double maxAngleCos = std::cos(halfAngle(30.0));
    Vector target{0.0, 0.0, 0.0};
    double radius = 0.0;
    int samples = 0;
    int colors = 0;
    int positions = 0;
    int radii = 0;
    int sampleCounts = 0;
    int targets = 0;

    expectOpeningBrace(file);
    while (Lire_MotCle(file) != TOK_RBRACE) {
        switch (mot_cle) {
        case KW_POSITION: readVectorEntry(file, position, positions); break;
        case KW_COLOR:
            Lire_RVB(file);
            // Light components must be strictly above 0, unlike surface colours, so a 0 component
            // fails here.
            if (!(rvb_tmp.red > 0.0) || !(rvb_tmp.green > 0.0) || !(rvb_tmp.blue > 0.0))
                yyerror(" invalid color component(s)");
            color = rvb_tmp;
            ++colors;
            break;
        case KW_LIGHT_TYPE:
            Lire_Chaine(file);
            if (isText("point"))
                lightType = LIGHT_POINT;
            else if (isText("spot"))
                lightType = LIGHT_SPOT;
            else
                yyerror(" invalid light type specified");
            break;
        case KW_ATTENUATION_TYPE:
            Lire_Chaine(file);
            if (isText("none"))
                attenuationType = ATTENUATION_NONE;
            else if (isText("d"))
                attenuationType = ATTENUATION_D;
            else if (isText("d2"))
                attenuationType = ATTENUATION_D2;
            else
                yyerror(" invalid light attenuation type specified");
            break;
        case KW_SHADOW_TYPE:
            Lire_Chaine(file);
            if (isText("sharp"))
                shadowType = SHADOW_SHARP;
            else if (isText("smooth"))
                shadowType = SHADOW_SMOOTH;
            else
                yyerror(" invalid shadow type specified");
            break;
        case KW_MIN_ANGLE:
            Lire_Decimal(file);
            minAngleCos = std::cos(halfAngle(val_DBL));
            break;
        case KW_MAX_ANGLE:
            Lire_Decimal(file);
            maxAngleCos = std::cos(halfAngle(val_DBL));
            break;
        case KW_TARGET: readVectorEntry(file, target, targets); break;
        case KW_RADIUS:
            readDecimalEntry(file, radius, radii);
            // The radius is checked as soon as it is read, whatever the shadow type.
            if (!(radius > 0.0)) yyerror(" smooth light radius must be greater than 0");
            break;
        case KW_SAMPLES:
        case KW_LIGHT_SAMPLES:
            Lire_Entier(file);
            samples = val_INT;
            // Zero or negative samples are rejected at once; sampleCounts feeds the smooth-shadow
            // check below.
            if (samples <= 0) yyerror(" smooth light samples must be greater than 0");
            ++sampleCounts;
            break;
        default:
            yyerror(" Unkown parameter in light structure");
        }
    }

    // Point lights never read the direction; without a target it stays zero.
    const Vector direction = targets > 0 ? sub(target, position) : Vector{0.0, 0.0, 0.0};
    // A target at the light's own position gives a zero direction and is rejected.
    if (targets > 0 && length(direction) == 0.0) yyerror(" Error in light structure - invalid target");
    // Exactly one colour and one position are needed; the white default colour alone does not
    // count.
    if (colors != 1 || positions != 1) yyerror(" Error in light structure - missing parameters");
    // Smooth shadows need exactly one radius and one samples entry; sharp shadows need neither.
    if (shadowType == SHADOW_SMOOTH && (radii != 1 || sampleCounts != 1))
        yyerror(" Error in light structure - missing parameters");
    // A spot light needs a target, from which its direction comes.
    if (lightType == LIGHT_SPOT && targets == 0) yyerror(" Error in light structure - missing parameters");

    // The direction passed is target minus position as it stands, and the two angles go as
    // cosines.
    makeLight(position.x, position.y, position.z, color.red, color.green, color.blue, lightType, attenuationType,
              shadowType, radius, samples, minAngleCos, maxAngleCos, direction.x, direction.y, direction.z);
    // iNumLight counts one light per block read.
    ++iNumLight;
}

} // namespace korvel
