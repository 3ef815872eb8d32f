// assimp_api.cpp - opens libassimp on first use and looks up its C functions.
#include "mesh/assimp_api.h"

#include "scene/shared_library.h"

#ifndef KORVEL_ASSIMP_SONAME
// The library's file name unless the build defines KORVEL_ASSIMP_SONAME with another.
#define KORVEL_ASSIMP_SONAME "libassimp.so.5"
#endif

namespace korvel {

namespace {

LibraryApi<AssimpApi> load() {
    return loadLibraryApi<AssimpApi>(KORVEL_ASSIMP_SONAME, "the Open Asset Import Library",
                                     [](SharedLibrary& library, AssimpApi& api) {
                                         // The lookups are chained with &&, so the first name not
                                         // found skips the rest and the lambda returns false.
                                         return library.find("aiImportFileExWithProperties", api.importFile) &&
                                                library.find("aiReleaseImport", api.releaseImport) &&
                                                library.find("aiGetErrorString", api.errorString) &&
                                                library.find("aiCreatePropertyStore", api.createPropertyStore) &&
                                                library.find("aiReleasePropertyStore", api.releasePropertyStore) &&
                                                library.find("aiSetImportPropertyInteger", api.setPropertyInteger);
                                     });
}

} // namespace

const AssimpApi* assimpApi(const char** why) {
    // A function-local static, so the library is loaded once, on the first call; a failed load is
    // kept too, and every later call returns null with the same reason.
    static const LibraryApi<AssimpApi> loaded = load();
    if (!loaded.ok) {
        // The reason points into the static's string, so it stays valid for the rest of the run.
        if (why) *why = loaded.why.c_str();
        return nullptr;
    }
    return &loaded.api;
}

} // namespace korvel
