// assimp_api.h - the few functions of the Open Asset Import Library's C interface that
// reading a model needs, loaded the first time a model is read.
//
// korvel links its C++ runtime in; libassimp brings the shared one. Opening the library
// with dlopen (RTLD_LOCAL) keeps it, and the runtime it pulls in, out of every run that reads
// no model (linked, loading it cost about ten milliseconds of start-up), and binds it only to
// its own runtime: korvel exports no symbols for it to bind to. Only the C interface is
// called: plain structures and C strings cross, never a C++ object or exception. It is opened
// in the child process that reads a model (importModel), never in korvel's own.
#pragma once

#include <assimp/cimport.h>
#include <assimp/scene.h>

namespace korvel {

struct AssimpApi {
    decltype(&aiImportFileExWithProperties) importFile;
    decltype(&aiReleaseImport) releaseImport;
    decltype(&aiGetErrorString) errorString;
    decltype(&aiCreatePropertyStore) createPropertyStore;
    decltype(&aiReleasePropertyStore) releasePropertyStore;
    decltype(&aiSetImportPropertyInteger) setPropertyInteger;
};

// The loaded library's functions; null when it cannot be loaded, with the reason in `why`.
const AssimpApi* assimpApi(const char** why);

} // namespace korvel
