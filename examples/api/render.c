/* render.c - renders a scene with the C interface and writes it as a binary PPM file.
 *
 *     render_c SCENE OUT.ppm
 *
 * The picture is the one the scene's own settings describe: its size, anti-aliasing and
 * jitter, on as many threads as the command line would use.
 */
#include <stdio.h>
#include <stdlib.h>

#include <korvel.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s SCENE OUT.ppm\n", argv[0]);
        return 2;
    }
    korvel_scene* scene = NULL;
    korvel_error* error = NULL;
    if (korvel_scene_from_file(argv[1], &scene, &error) != KORVEL_OK) {
        /* The same text the korvel program prints on standard error. */
        fputs(error ? error->diagnostic : "out of memory\n", stderr);
        korvel_error_free(error);
        return 1;
    }

    int width = 0, height = 0;
    korvel_picture_size(scene, NULL, &width, &height);
    if (width <= 0 || height <= 0) {
        fprintf(stderr, "%s: invalid picture size %d x %d\n", argv[1], width, height);
        korvel_scene_free(scene);
        return 1;
    }
    const size_t size = (size_t)width * (size_t)height * 3;
    uint8_t* rgb = malloc(size);
    if (!rgb) {
        fprintf(stderr, "out of memory for a %d x %d picture\n", width, height);
        korvel_scene_free(scene);
        return 1;
    }
    const korvel_status status = korvel_render(scene, NULL, rgb, size, &error);
    korvel_scene_free(scene);
    if (status != KORVEL_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], error ? error->message : korvel_status_text(status));
        korvel_error_free(error);
        free(rgb);
        return 1;
    }

    FILE* out = fopen(argv[2], "wb");
    int failed = out == NULL;
    if (out) {
        fprintf(out, "P6\n%d %d\n255\n", width, height);
        failed = fwrite(rgb, 1, size, out) != size;
        failed |= fclose(out) != 0;
    }
    free(rgb);
    if (failed) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
