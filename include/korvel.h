/* korvel.h - KORVEL as a library, from C: read a scene once, render it into your own buffer
 * as often as you like, with other options each time, from as many threads as you like.
 *
 *     korvel_scene* scene = NULL;
 *     korvel_error* error = NULL;
 *     if (korvel_scene_from_file("examples/showcase.kvl", &scene, &error) != KORVEL_OK) {
 *         fprintf(stderr, "%s", error->diagnostic);
 *         korvel_error_free(error);
 *         return 1;
 *     }
 *     korvel_options options;
 *     korvel_options_init(&options);
 *     options.threads = 2;
 *     int width, height;
 *     korvel_picture_size(scene, &options, &width, &height);
 *     size_t size = (size_t)width * height * 3;
 *     unsigned char* rgb = malloc(size);
 *     korvel_render(scene, &options, rgb, size, &error);   (height rows of width * 3 bytes)
 *     korvel_scene_free(scene);
 *
 * A scene is not changed by rendering it: korvel_render may run on several threads at once,
 * on one scene or on several. Nothing is printed; every function that can fail returns a
 * status and, when asked for, an error record.
 */
#ifndef KORVEL_H
#define KORVEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A scene as read. Opaque: made by korvel_scene_from_file or korvel_scene_from_text,
 * released by korvel_scene_free. */
typedef struct korvel_scene korvel_scene;

typedef enum korvel_status {
    KORVEL_OK = 0,
    KORVEL_SCENE_ERROR = 1,  /* the scene cannot be read, or not rendered with these options */
    KORVEL_CANCELLED = 2,    /* the progress callback asked the render to stop */
    KORVEL_BAD_ARGUMENT = 3, /* a null pointer, or a buffer smaller than the picture */
    KORVEL_NO_MEMORY = 4,
    KORVEL_INTERNAL_ERROR = 5
} korvel_status;

/* Values of korvel_options.antialias. */
enum {
    KORVEL_AA_SCENE = -1, /* the scene's own setting */
    KORVEL_AA_NONE = 0,
    KORVEL_AA_QUICK = 1,
    KORVEL_AA_ADAPTIVE = 2
};

/* Called from the rendering threads, one at a time, with the share of rows done (0 to 1).
 * Returns nonzero to go on, 0 to cancel the render (korvel_render then returns
 * KORVEL_CANCELLED soon after). */
typedef int (*korvel_progress_fn)(double done, void* user);

/* What a render may change from the scene's own settings block, as options on the command
 * line do. Fill it with korvel_options_init first: it keeps every setting of the scene. */
typedef struct korvel_options {
    int width;             /* picture width; 0 keeps the scene's */
    int height;            /* picture height; 0 keeps the scene's */
    int antialias;         /* KORVEL_AA_*; KORVEL_AA_SCENE keeps the scene's */
    int adaptive_distance; /* with KORVEL_AA_ADAPTIVE; 0 keeps the scene's */
    int jitter;            /* 1 on, 0 off, -1 keeps the scene's */
    int threads;           /* rendering threads; 0 picks as the command line does */
    int use_region;        /* nonzero: render only the region below */
    int region_x0, region_y0; /* the region: columns x0 to x1 - 1 of rows y0 to y1 - 1 */
    int region_x1, region_y1;
    korvel_progress_fn progress; /* may be NULL */
    void* progress_user;         /* handed to progress */
    int fast_search;             /* nonzero: the search of --fast-search (same picture, sooner) */
} korvel_options;

/* Where a scene fault stands and what it is, as the command line reports it. Strings are
 * never NULL (empty when there is nothing to say). Released by korvel_error_free. */
typedef struct korvel_error {
    korvel_status status;
    char* file;       /* the file that holds the fault; empty when none does */
    int line;         /* from 1; 0 when there is no place */
    int column;       /* byte column from 1; 0 when there is no place */
    char* message;    /* what went wrong, in one line */
    char* diagnostic; /* the compiler-style text the command line prints on standard error */
    char* report;     /* the console report the command line prints */
} korvel_error;

/* The library's version, as `korvel --version` prints it without the program name. */
const char* korvel_version(void);

/* A short English name of a status ("the render was cancelled"). */
const char* korvel_status_text(korvel_status status);

void korvel_options_init(korvel_options* options);

/* Reads a scene file and every file it includes into *scene. On failure *scene is NULL and,
 * when `error` is not NULL, *error receives a record to release with korvel_error_free. */
korvel_status korvel_scene_from_file(const char* path, korvel_scene** scene, korvel_error** error);

/* Reads a scene held in memory (`text`, NUL-terminated); `base_dir` is the folder its
 * includes are found in, as if the text were a file there (NULL: the working folder). */
korvel_status korvel_scene_from_text(const char* text, const char* base_dir, korvel_scene** scene,
                                     korvel_error** error);

void korvel_scene_free(korvel_scene* scene);

/* The picture size the scene's settings block gives. */
int korvel_scene_width(const korvel_scene* scene);
int korvel_scene_height(const korvel_scene* scene);

/* The size of the picture korvel_render writes with `options` (NULL: the scene's settings):
 * the region's with a region. Does not check that the options can be rendered. */
korvel_status korvel_picture_size(const korvel_scene* scene, const korvel_options* options, int* width,
                                  int* height);

/* Renders the picture into `buffer` of `size` bytes: 8-bit RGB, top row first, rows of
 * width * 3 bytes with no padding. `options` may be NULL. */
korvel_status korvel_render(const korvel_scene* scene, const korvel_options* options, uint8_t* buffer, size_t size,
                            korvel_error** error);

/* Renders the float picture `korvel --exr` writes into `buffer` of `count` floats: top row
 * first, rows of width * 4 floats, for each pixel red, green and blue before their clamp to
 * [0, 1] and quantisation, and Z, the distance from the camera along the pixel centre's ray
 * to its first hit (+infinity where it meets nothing). Otherwise as korvel_render. */
korvel_status korvel_render_values(const korvel_scene* scene, const korvel_options* options, float* buffer,
                                   size_t count, korvel_error** error);

void korvel_error_free(korvel_error* error);

#ifdef __cplusplus
}
#endif

#endif /* KORVEL_H */
