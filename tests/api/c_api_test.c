/* The C interface, compiled as C, against the korvel program: the pictures it renders are
 * korvel's byte for byte, a scene fault comes back as the record of what korvel prints,
 * a cancelled render says so.
 *
 *     korvel_c_api_test KORVEL_BINARY SOURCE_DIR
 */
#define _XOPEN_SOURCE 700 /* realpath, mkdtemp */

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "korvel.h"

/* Absolute path of the korvel program, set once in main before any test runs; runKorvel puts it in
   argv[0] and also executes it. */
static const char* korvelBinary;
static const char* sourceDir;
/* A writable array and not a pointer to a literal, because mkdtemp in main replaces the six X
   characters in place with the name of the folder it creates. Every later path into the work
   folder is built from this name. */
static char workDir[] = "/tmp/korvel_c_api_XXXXXX";
/* Counts of finished test groups, one per call to finish; main exits with status 1 when failed is
   above zero. */
static int passed, failed;

/* Needs a local int named ok in the calling function. A false condition prints the file, line,
   condition text and a printf-style message to standard error and clears ok, but the test goes on,
   so later steps must guard against the NULL results an earlier failed step leaves behind. */
#define CHECK(condition, ...)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: failed: %s: ", __FILE__, __LINE__, #condition);                          \
            fprintf(stderr, __VA_ARGS__);                                                                    \
            fputc('\n', stderr);                                                                             \
            ok = 0;                                                                                          \
        }                                                                                                    \
    } while (0)

/* Reports one named group as passed or failed, going by the ok flag that CHECK clears, and adds
   one to the matching counter. */
static void finish(const char* name, int ok) {
    printf("%s %s\n", ok ? "[ passed ]" : "[ FAILED ]", name);
    if (ok)
        ++passed;
    else
        ++failed;
}

/* The whole content of PATH (NUL-terminated too); NULL when it cannot be read. */
static char* readFile(const char* path, size_t* size) {
    FILE* in = fopen(path, "rb");
    if (!in) return NULL;
    /* Starts at 64 KiB and doubles whenever the buffer fills. Every allocation has one extra byte,
       which keeps room for the terminating NUL added after the loop. */
    size_t capacity = 1 << 16, used = 0;
    char* data = malloc(capacity + 1);
    size_t n;
    /* Reading stops at end of file, on a read error, or once an allocation has failed and data is
       NULL. */
    while (data && (n = fread(data + used, 1, capacity - used, in)) > 0) {
        used += n;
        if (used == capacity) {
            capacity *= 2;
            char* more = realloc(data, capacity + 1);
            /* A failed realloc leaves the old block allocated, so it is freed here. data then
               becomes NULL, which ends the loop and makes the function return NULL. */
            if (!more) free(data);
            data = more;
        }
    }
    fclose(in);
    if (!data) return NULL;
    /* The NUL lets callers use the content as a C string, for example in strcmp against the
       expected version line or as scene text, while size still gives the byte count for binary
       files. */
    data[used] = '\0';
    if (size) *size = used;
    return data;
}

/* Runs korvel with ARGS (NULL-terminated) in the work folder, standard output and error to
 * out.txt and err.txt there; its exit status, or -1. */
static int runKorvel(const char* const* args) {
    /* Room for the program name, at most 30 arguments and the NULL terminator; any arguments
       beyond that are dropped. */
    const char* argv[32];
    int n = 0;
    argv[n++] = korvelBinary;
    for (; *args && n < 31; ++args) argv[n++] = *args;
    argv[n] = NULL;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        /* Runs in the child only. Exit codes 126 and 127 mark a failure to set up the working
           folder and redirections, or a failed execv. */
        if (chdir(workDir) != 0) _exit(126);
        const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        /* Gives korvel an empty standard input instead of the test's own. */
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        execv(korvelBinary, (char* const*)argv);
        _exit(127);
    }
    int status = 0;
    /* A korvel ended by a signal yields -1, as a failed fork or wait does. Otherwise its exit code
       is returned, so callers compare against 0. */
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

/* A file of the work folder, as a path. */
static const char* inWork(const char* name) {
    /* Four rotating static buffers, so up to four returned paths stay valid at once; the fifth
       call reuses the first slot. faultIsKorvelsRecord keeps fault.kvl's path while it asks for
       err.txt, which the rotation allows. */
    static char path[4][512];
    static int next;
    char* slot = path[next++ % 4];
    snprintf(slot, sizeof path[0], "%s/%s", workDir, name);
    return slot;
}

/* The pixels of the binary PPM korvel wrote as reference.ppm; NULL when there is none. */
static unsigned char* korvelPixels(size_t* size, int* width, int* height) {
    size_t fileSize = 0;
    /* The header must be exactly "P6\n", the width and height, then "255" and one newline. %n
       records how far the text matched without adding to sscanf's return value, so a result of 2
       with a nonzero offset shows that the whole header was read. */
    char* file = readFile(inWork("reference.ppm"), &fileSize);
    if (!file) return NULL;
    int header = 0;
    if (sscanf(file, "P6\n%d %d\n255%n", width, height, &header) != 2 || header == 0 || file[header] != '\n') {
        free(file);
        return NULL;
    }
    /* Steps past the single newline after 255. For a 48 x 36 picture the header "P6\n48 36\n255\n"
       is 13 bytes, and the remaining 5184 bytes are the pixels. */
    ++header;
    *size = fileSize - (size_t)header;
    /* Allocates at least one byte, so an empty pixel block still yields a non-NULL pointer, which
       callers take to mean a picture was written. */
    unsigned char* pixels = malloc(*size ? *size : 1);
    if (pixels) memcpy(pixels, file + header, *size);
    free(file);
    return pixels;
}

static const char* example(const char* name) {
    /* One static buffer: each call overwrites the path the previous call returned, so callers use
       each result before they ask for another example. */
    static char path[512];
    snprintf(path, sizeof path, "%s/examples/%s", sourceDir, name);
    return path;
}

/* Renders SCENE with OPTIONS through the interface and with ARGS through korvel, and
 * compares the two pictures. */
static void samePicture(const char* name, const char* scene, const korvel_options* options, const char* const* args) {
    int ok = 1;
    /* korvel reads SCENE and writes a binary PPM named reference into the work folder, which
       korvelPixels then reads back. Words from ARGS are appended up to index 30, leaving room for
       the NULL. */
    const char* words[32] = {"-i", scene, "--ppm", "-o", "reference"};
    int n = 5;
    for (; *args && n < 31; ++args) words[n++] = *args;
    words[n] = NULL;
    CHECK(runKorvel(words) == 0, "korvel failed on %s", scene);
    size_t expectedSize = 0;
    int width = 0, height = 0;
    unsigned char* expected = korvelPixels(&expectedSize, &width, &height);
    CHECK(expected != NULL, "korvel wrote no picture");

    korvel_scene* read = NULL;
    korvel_error* error = NULL;
    /* When the read fails, the error record supplies the diagnostic text for the failure message;
       with no record, an empty string is printed instead. */
    CHECK(korvel_scene_from_file(scene, &read, &error) == KORVEL_OK, "%s", error ? error->diagnostic : "");
    /* Compares only when both sides exist, so a failed korvel run or scene read reports its own
       failure without using a NULL pointer. */
    if (expected && read) {
        int w = 0, h = 0;
        CHECK(korvel_picture_size(read, options, &w, &h) == KORVEL_OK, "no size");
        CHECK(w == width && h == height, "%d x %d against korvel's %d x %d", w, h, width, height);
        /* Three bytes per pixel, multiplied in size_t. For 48 x 36 that is 5184 bytes, which must
           equal the PPM's pixel byte count and match it byte for byte. */
        const size_t size = (size_t)w * (size_t)h * 3;
        unsigned char* rgb = malloc(size ? size : 1);
        const korvel_status status = korvel_render(read, options, rgb, size, &error);
        CHECK(status == KORVEL_OK, "render: %s", error ? error->message : korvel_status_text(status));
        CHECK(size == expectedSize && memcmp(rgb, expected, size) == 0, "the picture differs from korvel's");
        free(rgb);
    }
    korvel_error_free(error);
    korvel_scene_free(read);
    free(expected);
    finish(name, ok);
}

static void picturesAreKorvels(void) {
    /* Each block resets the options with korvel_options_init and then sets just the fields that
       the matching command-line words express, so both sides are asked for the same picture. */
    korvel_options options;
    {
        korvel_options_init(&options);
        options.width = 48;
        options.height = 36;
        options.threads = 2;
        const char* args[] = {"-r", "48", "36", "--threads", "2", NULL};
        samePicture("adaptive and jitter on two threads", example("glass.kvl"), &options, args);
    }
    {
        korvel_options_init(&options);
        options.width = 40;
        options.height = 30;
        options.threads = 2;
        /* KORVEL_AA_NONE pairs with korvel's -aan, as KORVEL_AA_QUICK below pairs with -aaq. */
        options.antialias = KORVEL_AA_NONE;
        const char* args[] = {"-r", "40", "30", "-aan", "--threads", "2", NULL};
        samePicture("smooth shadows without anti-aliasing", example("shadows.kvl"), &options, args);
    }
    {
        korvel_options_init(&options);
        options.width = 48;
        options.height = 36;
        options.threads = 1;
        /* The region is given by the corners 10, 5 and 40, 30, the same four numbers that follow
           --region. */
        options.use_region = 1;
        options.region_x0 = 10;
        options.region_y0 = 5;
        options.region_x1 = 40;
        options.region_y1 = 30;
        const char* args[] = {"-r", "48", "36", "--region", "10", "5", "40", "30", "--threads", "1", NULL};
        samePicture("a region of fuzzy reflections", example("reflection.kvl"), &options, args);
    }
    {
        korvel_options_init(&options);
        options.width = 40;
        options.height = 30;
        /* threads keeps its initialised value and no --threads word is passed, so each side picks
           the thread count on its own. */
        options.antialias = KORVEL_AA_QUICK;
        const char* args[] = {"-r", "40", "30", "-aaq", NULL};
        samePicture("quick, threads picked as korvel does", example("haze.kvl"), &options, args);
    }
}

static void textWithItsFolder(void) {
    int ok = 1;
    /* The text is read by this test's own helper, so only korvel_scene_from_text parses it,
       together with the examples folder passed alongside it. */
    char* text = readFile(example("primitives.kvl"), NULL);
    CHECK(text != NULL, "cannot read the example");
    korvel_scene* fromFile = NULL;
    korvel_scene* fromText = NULL;
    CHECK(korvel_scene_from_file(example("primitives.kvl"), &fromFile, NULL) == KORVEL_OK, "from file");
    char folder[512];
    snprintf(folder, sizeof folder, "%s/examples", sourceDir);
    CHECK(text && korvel_scene_from_text(text, folder, &fromText, NULL) == KORVEL_OK, "from text");
    if (fromFile && fromText) {
        CHECK(korvel_scene_width(fromText) == korvel_scene_width(fromFile), "widths differ");
        korvel_options options;
        korvel_options_init(&options);
        options.width = 32;
        options.height = 24;
        options.threads = 2;
        /* Fixed arrays of exactly 32 x 24 x 3 bytes, the width and height set above, so sizeof
           gives the buffer length passed to korvel_render. */
        unsigned char a[32 * 24 * 3], b[32 * 24 * 3];
        CHECK(korvel_render(fromFile, &options, a, sizeof a, NULL) == KORVEL_OK, "render from file");
        CHECK(korvel_render(fromText, &options, b, sizeof b, NULL) == KORVEL_OK, "render from text");
        CHECK(memcmp(a, b, sizeof a) == 0, "the text renders otherwise than its file");
    }
    korvel_scene_free(fromFile);
    korvel_scene_free(fromText);
    free(text);
    finish("scene text with its folder", ok);
}

/* korvel_render_values: without anti-aliasing every byte of korvel_render's picture is its
 * float value put through the byte conversion; Z is positive; a short buffer is refused. */
static void floatValues(void) {
    int ok = 1;
    korvel_scene* scene = NULL;
    CHECK(korvel_scene_from_file(example("haze.kvl"), &scene, NULL) == KORVEL_OK, "cannot read haze.kvl");
    if (scene) {
        korvel_options options;
        korvel_options_init(&options);
        options.width = 24;
        options.height = 18;
        options.threads = 2;
        options.antialias = KORVEL_AA_NONE;
        /* Static, so the 1296-byte picture and the 1728 floats stay off the stack. Each pixel has
           four floats: red, green, blue and then Z. */
        static unsigned char rgb[24 * 18 * 3];
        static float values[24 * 18 * 4];
        CHECK(korvel_render(scene, &options, rgb, sizeof rgb, NULL) == KORVEL_OK, "render");
        CHECK(korvel_render_values(scene, &options, values, 24 * 18 * 4, NULL) == KORVEL_OK, "render values");
        /* The outer loop stops after the first pixel with a failed check, so a wrong picture
           reports one pixel and not hundreds. */
        for (int i = 0; i < 24 * 18 && ok; ++i) {
            for (int c = 0; c < 3; ++c) {
                const double scaled = (double)values[i * 4 + c] * 255.0;
                /* The conversion the test expects: anything not above zero, NaN included, becomes
                   0; anything at or above 255 becomes 255; the rest is truncated. A value of 0.5,
                   for example, scales to 127.5 and gives byte 127. */
                const int byte = !(scaled > 0.0) ? 0 : scaled >= 255.0 ? 255 : (int)scaled;
                CHECK(byte == rgb[i * 3 + c], "pixel %d channel %d: value %g, byte %d", i, c, values[i * 4 + c],
                      rgb[i * 3 + c]);
            }
            CHECK(values[i * 4 + 3] > 0.0f, "pixel %d: Z %g", i, values[i * 4 + 3]);
        }
        korvel_error* error = NULL;
        /* A buffer one float short of 24 x 18 x 4 must be refused with KORVEL_BAD_ARGUMENT. */
        CHECK(korvel_render_values(scene, &options, values, 24 * 18 * 4 - 1, &error) == KORVEL_BAD_ARGUMENT,
              "a short buffer was taken");
        korvel_error_free(error);
    }
    korvel_scene_free(scene);
    finish("float values", ok);
}

static void faultIsKorvelsRecord(void) {
    int ok = 1;
    /* Written into the work folder, so main's cleanup removes it along with korvel's output files. */
    const char* path = inWork("fault.kvl");
    FILE* out = fopen(path, "w");
    CHECK(out != NULL, "cannot write %s", path);
    if (!out) {
        finish("scene fault", ok);
        return;
    }
    fputs("camera {\n  position <0 -10 0>\n  look_at <0 0 0>\n}\n"
          "settings {\n  display 20 10\n  output_name \"out\"\n  output_type \"ppm\"\n}\n"
          "surface { color 1 1 1 }\n"
          "light { position <0 -5 5> color 1 1 1 }\n"
          "sphere {\n  center <0 0 0>\n  radius \"two\"\n}\n",
          out);
    fclose(out);
    const char* args[] = {"-i", path, NULL};
    /* A nonzero exit code is required. korvel's standard error, which runKorvel captures in
       err.txt, is the diagnostic the library's record must reproduce. */
    CHECK(runKorvel(args) != 0, "korvel read the faulty scene");
    char* printed = readFile(inWork("err.txt"), NULL);
    CHECK(printed != NULL && printed[0] != '\0', "korvel printed no diagnostic");

    korvel_scene* scene = NULL;
    korvel_error* error = NULL;
    CHECK(korvel_scene_from_file(path, &scene, &error) == KORVEL_SCENE_ERROR, "the scene was read");
    CHECK(scene == NULL, "a scene was made");
    CHECK(error != NULL, "no record");
    if (error && printed) {
        char place[600];
        /* Rebuilds the first diagnostic line from the record's fields, as FILE:LINE:COLUMN: error:
           MESSAGE with a newline, and checks that korvel's output begins with exactly this text. */
        snprintf(place, sizeof place, "%s:%d:%d: error: %s\n", error->file, error->line, error->column,
                 error->message);
        CHECK(strncmp(printed, place, strlen(place)) == 0, "record %s against korvel's %s", place, printed);
        CHECK(strcmp(error->file, path) == 0, "file %s", error->file);
        CHECK(error->line == 14, "line %d", error->line);
        CHECK(error->column > 0, "column %d", error->column);
        /* The whole diagnostic, not only its first line, must equal what korvel printed on
           standard error. */
        CHECK(strcmp(error->diagnostic, printed) == 0, "diagnostic %s", error->diagnostic);
        CHECK(error->status == KORVEL_SCENE_ERROR, "status %d", (int)error->status);
    }
    korvel_error_free(error);
    free(printed);
    finish("scene fault", ok);
}

/* Progress callback that cancels on its first call by returning 0, and counts its calls in the int
   passed as user data. */
static int cancelAtOnce(double done, void* user) {
    (void)done;
    ++*(int*)user;
    return 0;
}

static void cancelled(void) {
    int ok = 1;
    korvel_scene* scene = NULL;
    CHECK(korvel_scene_from_file(example("glass.kvl"), &scene, NULL) == KORVEL_OK, "read");
    if (scene) {
        korvel_options options;
        korvel_options_init(&options);
        options.threads = 2;
        int calls = 0;
        options.progress = cancelAtOnce;
        options.progress_user = &calls;
        int w = 0, h = 0;
        /* Width and height come from the scene's own settings, since these options set no size. */
        korvel_picture_size(scene, &options, &w, &h);
        const size_t size = (size_t)w * (size_t)h * 3;
        unsigned char* rgb = calloc(size, 1);
        korvel_error* error = NULL;
        CHECK(korvel_render(scene, &options, rgb, size, &error) == KORVEL_CANCELLED, "not cancelled");
        /* Even with two threads the callback must run only once; after it asks to stop, no further
           progress report may come. */
        CHECK(calls == 1, "the callback was called %d times", calls);
        CHECK(error && error->status == KORVEL_CANCELLED && strstr(error->message, "cancel"), "record");
        korvel_error_free(error);

        unsigned char small[4];
        /* Four bytes cannot hold the scene's picture, so the render must be refused as a bad
           argument; NULL options are passed here. */
        CHECK(korvel_render(scene, NULL, small, sizeof small, NULL) == KORVEL_BAD_ARGUMENT, "a small buffer");
        options.progress = NULL;
        options.use_region = 1;
        /* The callback is cleared first, so it cannot be what ends this render. A region whose
           right edge is one pixel past the picture's width, with its other corners from
           korvel_options_init, must be refused as a scene error. */
        options.region_x1 = w + 1;
        options.region_y1 = 1;
        CHECK(korvel_render(scene, &options, rgb, size, NULL) == KORVEL_SCENE_ERROR, "a region outside");
        free(rgb);
    }
    korvel_scene_free(scene);
    finish("cancelled and refused renders", ok);
}

static void version(void) {
    int ok = 1;
    const char* args[] = {"--version", NULL};
    CHECK(runKorvel(args) == 0, "korvel --version");
    char* printed = readFile(inWork("out.txt"), NULL);
    char expected[128];
    /* korvel --version must print exactly "korvel " followed by the library's version string and
       one newline, with nothing more. */
    snprintf(expected, sizeof expected, "korvel %s\n", korvel_version());
    CHECK(printed && strcmp(printed, expected) == 0, "%s against %s", korvel_version(), printed ? printed : "");
    free(printed);
    finish("version", ok);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s KORVEL_BINARY SOURCE_DIR\n", argv[0]);
        return 2;
    }
    /* Absolute, as korvel runs in the work folder. */
    static char binary[4096], source[4096];
    /* realpath also fails when a path does not exist, so a missing binary or source folder stops
       the run with status 2 before any test. */
    if (!realpath(argv[1], binary) || !realpath(argv[2], source)) {
        perror("realpath");
        return 2;
    }
    korvelBinary = binary;
    sourceDir = source;
    /* Creates the work folder and writes its name into workDir. All tests share the folder, and
       each korvel run overwrites out.txt and err.txt there. */
    if (!mkdtemp(workDir)) {
        perror("mkdtemp");
        return 1;
    }
    picturesAreKorvels();
    textWithItsFolder();
    floatValues();
    faultIsKorvelsRecord();
    cancelled();
    version();
    const char* names[] = {"out.txt", "err.txt", "reference.ppm", "fault.kvl"};
    /* Removes only the files the tests can leave behind, so rmdir succeeds only if nothing else
       was written into the folder. */
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) unlink(inWork(names[i]));
    rmdir(workDir);
    printf("%d passed, %d failed\n", passed, failed);
    /* 1 when any group failed and 0 when all passed; usage and path errors returned 2 earlier. */
    return failed == 0 ? 0 : 1;
}
