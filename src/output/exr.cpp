// exr.cpp - the float pictures: OpenEXR through its C library, 16-bit PNG through the PNG writer.
//
// OpenEXR's C library (libOpenEXRCore) is opened the first time a run writes an EXR picture
// (scene/shared_library.h): linking OpenEXR cost every run about 2.5 ms of start-up. It writes
// its table of chunk offsets at given offsets, and the picture's stream is a plain sequence
// of writes (output/outfile.h): the file is encoded into memory first and written to the
// stream in one piece.
#include "output/exr.h"

#include <openexr.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "output/image.h"
#include "output/png.h"
#include "output/store.h"
#include "scene/shared_library.h"

#ifndef KORVEL_VERSION_TEXT
#error "KORVEL_VERSION_TEXT must give the version text"
#endif
#ifndef KORVEL_OPENEXR_SONAME
#define KORVEL_OPENEXR_SONAME "libOpenEXRCore-3_1.so.30"
#endif

namespace korvel {

namespace {

// The functions of OpenEXR's C library that writing a picture needs.
struct ExrApi {
    decltype(&exr_start_write) startWrite;
    decltype(&exr_add_part) addPart;
    decltype(&exr_initialize_required_attr_simple) initializeRequired;
    decltype(&exr_add_channel) addChannel;
    decltype(&exr_attr_set_string) setString;
    decltype(&exr_attr_set_double) setDouble;
    decltype(&exr_attr_set_v3d) setV3d;
    decltype(&exr_write_header) writeHeader;
    decltype(&exr_get_scanlines_per_chunk) linesPerChunk;
    decltype(&exr_write_scanline_chunk_info) chunkInfo;
    decltype(&exr_encoding_initialize) encodingInitialize;
    decltype(&exr_encoding_choose_default_routines) encodingRoutines;
    decltype(&exr_encoding_update) encodingUpdate;
    decltype(&exr_encoding_run) encodingRun;
    decltype(&exr_encoding_destroy) encodingDestroy;
    decltype(&exr_finish) finish;
};

const LibraryApi<ExrApi>& loadedExr() {
    static const LibraryApi<ExrApi> loaded =
        loadLibraryApi<ExrApi>(KORVEL_OPENEXR_SONAME, "OpenEXR", [](SharedLibrary& library, ExrApi& a) {
            return library.find("exr_start_write", a.startWrite) && library.find("exr_add_part", a.addPart) &&
                   library.find("exr_initialize_required_attr_simple", a.initializeRequired) &&
                   library.find("exr_add_channel", a.addChannel) &&
                   library.find("exr_attr_set_string", a.setString) &&
                   library.find("exr_attr_set_double", a.setDouble) && library.find("exr_attr_set_v3d", a.setV3d) &&
                   library.find("exr_write_header", a.writeHeader) &&
                   library.find("exr_get_scanlines_per_chunk", a.linesPerChunk) &&
                   library.find("exr_write_scanline_chunk_info", a.chunkInfo) &&
                   library.find("exr_encoding_initialize", a.encodingInitialize) &&
                   library.find("exr_encoding_choose_default_routines", a.encodingRoutines) &&
                   library.find("exr_encoding_update", a.encodingUpdate) &&
                   library.find("exr_encoding_run", a.encodingRun) &&
                   library.find("exr_encoding_destroy", a.encodingDestroy) && library.find("exr_finish", a.finish);
        });
    return loaded;
}

// The file's bytes, written where OpenEXR says.
struct MemoryStream {
    std::vector<char> bytes;
    bool failed = false;
};

int64_t writeAt(exr_const_context_t, void* user, const void* buffer, uint64_t size, uint64_t offset,
                exr_stream_error_func_ptr_t) {
    auto* out = static_cast<MemoryStream*>(user);
    try {
        const std::size_t end = static_cast<std::size_t>(offset + size);
        if (end > out->bytes.size()) out->bytes.resize(end);
        std::memcpy(out->bytes.data() + offset, buffer, static_cast<std::size_t>(size));
        return static_cast<int64_t>(size);
    } catch (...) { // out of memory: the library reports the failed write
        out->failed = true;
        return -1;
    }
}

// OpenEXR's own messages would go to standard error; the failure is reported as the
// picture not written.
void quiet(exr_const_context_t, exr_result_t, const char*) {}

// The whole EXR file of the stored values; false when OpenEXR failed.
bool encodeEXR(const ExrApi& x, PictureStore& store, const PictureInfo& info, MemoryStream& out) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.user_data = &out;
    init.write_fn = writeAt;
    init.error_handler_fn = quiet;
    exr_context_t file = nullptr;
    if (x.startWrite(&file, "memory", EXR_WRITE_FILE_DIRECTLY, &init) != EXR_ERR_SUCCESS) return false;
    const int width = store.width(), height = store.height();
    const std::string program = "korvel " KORVEL_VERSION_TEXT;
    const exr_attr_v3d_t position = {{{info.cameraPosition.x, info.cameraPosition.y, info.cameraPosition.z}}};
    const exr_attr_v3d_t lookAt = {{{info.lookAt.x, info.lookAt.y, info.lookAt.z}}};
    const char* const names[kPixelValues] = {"R", "G", "B", "Z"};
    int part = 0;
    bool ok = x.addPart(file, "", EXR_STORAGE_SCANLINE, &part) == EXR_ERR_SUCCESS &&
              x.initializeRequired(file, part, width, height, EXR_COMPRESSION_ZIP) == EXR_ERR_SUCCESS;
    for (const char* name : names)
        ok = ok && x.addChannel(file, part, name, EXR_PIXEL_FLOAT, EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1) ==
                       EXR_ERR_SUCCESS;
    ok = ok && x.setString(file, part, "program", program.c_str()) == EXR_ERR_SUCCESS &&
         x.setString(file, part, "sceneFile", info.sceneFile.c_str()) == EXR_ERR_SUCCESS &&
         x.setDouble(file, part, "renderingTime", info.seconds) == EXR_ERR_SUCCESS &&
         x.setV3d(file, part, "cameraPosition", &position) == EXR_ERR_SUCCESS &&
         x.setV3d(file, part, "cameraLookAt", &lookAt) == EXR_ERR_SUCCESS &&
         x.setDouble(file, part, "fieldOfView", info.fieldOfView) == EXR_ERR_SUCCESS &&
         x.writeHeader(file) == EXR_ERR_SUCCESS;
    int32_t perChunk = 0;
    ok = ok && x.linesPerChunk(file, part, &perChunk) == EXR_ERR_SUCCESS && perChunk > 0;

    // Chunk by chunk, each channel read in place from the stored pixels (four floats each).
    const std::size_t pixel = sizeof(float) * kPixelValues;
    exr_encode_pipeline_t encoder = {};
    bool started = false;
    for (int y = 0; ok && y < height; y += perChunk) {
        exr_chunk_info_t chunk = {};
        ok = x.chunkInfo(file, part, y, &chunk) == EXR_ERR_SUCCESS;
        if (!ok) break;
        ok = (started ? x.encodingUpdate(file, part, &chunk, &encoder)
                      : x.encodingInitialize(file, part, &chunk, &encoder)) == EXR_ERR_SUCCESS;
        if (!ok) break;
        for (int c = 0; c < encoder.channel_count; ++c) {
            exr_coding_channel_info_t& channel = encoder.channels[c];
            // The file lists its channels by name (B, G, R, Z); a pixel holds them as `names` does.
            int value = 0;
            while (value + 1 < kPixelValues && std::strcmp(names[value], channel.channel_name) != 0) ++value;
            channel.user_bytes_per_element = sizeof(float);
            channel.user_data_type = EXR_PIXEL_FLOAT;
            channel.user_pixel_stride = static_cast<int32_t>(pixel);
            channel.user_line_stride = static_cast<int32_t>(pixel * static_cast<std::size_t>(width));
            channel.encode_from_ptr = store.line(chunk.start_y) + value * sizeof(float);
        }
        if (!started) ok = x.encodingRoutines(file, part, &encoder) == EXR_ERR_SUCCESS;
        started = true;
        ok = ok && x.encodingRun(file, part, &encoder) == EXR_ERR_SUCCESS;
    }
    if (started) x.encodingDestroy(file, &encoder);
    ok = x.finish(&file) == EXR_ERR_SUCCESS && ok;
    return ok && !out.failed;
}

const float* valuesAt(const PictureStore& store, int row) { return reinterpret_cast<const float*>(store.line(row)); }

} // namespace

const char* exrUnavailable() {
    const LibraryApi<ExrApi>& loaded = loadedExr();
    return loaded.ok ? nullptr : loaded.why.c_str();
}

int openValues(PictureStore& store, const std::string& path, int width, int height) {
    return store.open(path, width, height, sizeof(float) * kPixelValues);
}

void writeValuesLine(PictureStore& store, const float* values, int row) {
    if (values) store.putLine(reinterpret_cast<const std::uint8_t*>(values), row);
}

unsigned png16Level(float v) {
    const double c = v;
    if (!(c > 0.0)) return 0;
    if (c >= 1.0) return 65535;
    return static_cast<unsigned>(c * 65535.0 + 0.5);
}

void closeEXR(PictureStore& store, const PictureInfo& info) {
    if (!store.isOpen()) return;
    const LibraryApi<ExrApi>& loaded = loadedExr();
    MemoryStream out;
    bool written = loaded.ok && encodeEXR(loaded.api, store, info, out);
    if (written) written = std::fwrite(out.bytes.data(), 1, out.bytes.size(), store.file()) == out.bytes.size();
    store.finish(written);
}

void closePNG16(PictureStore& store) {
    if (!store.isOpen()) return;
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(store.width()) * 6);
    const auto row = [&](int y) -> const std::uint8_t* {
        const float* values = valuesAt(store, y);
        // PNG's samples are big-endian.
        for (int x = 0; x < store.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const unsigned level = png16Level(values[x * kPixelValues + c]);
                std::uint8_t* at = samples.data() + (static_cast<std::size_t>(x) * 3 + c) * 2;
                at[0] = static_cast<std::uint8_t>(level >> 8);
                at[1] = static_cast<std::uint8_t>(level & 0xFF);
            }
        return samples.data();
    };
    store.finish(encodePNG(store, 16, row));
}

} // namespace korvel
