// assimp_api.cpp - opens libassimp on first use and looks up its C functions.
#include "mesh/assimp_api.h"

#include <string>

#include "scene/shared_library.h"

#ifndef KORVEL_ASSIMP_SONAME
#define KORVEL_ASSIMP_SONAME "libassimp.so.5"
#endif

namespace korvel {

namespace {

struct Loaded {
    AssimpApi api{};
    bool ok = false;
    std::string why;
};

Loaded load() {
    Loaded loaded;
    SharedLibrary library(KORVEL_ASSIMP_SONAME, "the Open Asset Import Library");
    AssimpApi& api = loaded.api;
    loaded.ok = library.find("aiImportFileExWithProperties", api.importFile) &&
                library.find("aiReleaseImport", api.releaseImport) &&
                library.find("aiGetErrorString", api.errorString) &&
                library.find("aiCreatePropertyStore", api.createPropertyStore) &&
                library.find("aiReleasePropertyStore", api.releasePropertyStore) &&
                library.find("aiSetImportPropertyInteger", api.setPropertyInteger);
    loaded.why = library.why();
    return loaded;
}

} // namespace

const AssimpApi* assimpApi(const char** why) {
    static const Loaded loaded = load();
    if (!loaded.ok) {
        if (why) *why = loaded.why.c_str();
        return nullptr;
    }
    return &loaded.api;
}

} // namespace korvel
