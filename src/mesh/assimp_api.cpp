// assimp_api.cpp - opens libassimp on first use and looks up its C functions.
#include "mesh/assimp_api.h"

#include <dlfcn.h>

#include <string>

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

template <class F>
bool lookUp(void* library, const char* name, F& function, std::string& why) {
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function) why = std::string("no ") + name + " in " KORVEL_ASSIMP_SONAME;
    return function != nullptr;
}

Loaded load() {
    Loaded loaded;
    // Never closed: the functions stay valid for the rest of the run.
    void* library = dlopen(KORVEL_ASSIMP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        loaded.why = std::string("the Open Asset Import Library (" KORVEL_ASSIMP_SONAME ") cannot be loaded: ") +
                     (reason ? reason : "unknown reason");
        return loaded;
    }
    AssimpApi& api = loaded.api;
    loaded.ok = lookUp(library, "aiImportFileExWithProperties", api.importFile, loaded.why) &&
                lookUp(library, "aiReleaseImport", api.releaseImport, loaded.why) &&
                lookUp(library, "aiGetErrorString", api.errorString, loaded.why) &&
                lookUp(library, "aiCreatePropertyStore", api.createPropertyStore, loaded.why) &&
                lookUp(library, "aiReleasePropertyStore", api.releasePropertyStore, loaded.why) &&
                lookUp(library, "aiSetImportPropertyInteger", api.setPropertyInteger, loaded.why);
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
