// shared_library.cpp - opening a library on first use and finding its functions.
#include "scene/shared_library.h"

#include <dlfcn.h>

namespace korvel {

SharedLibrary::SharedLibrary(const char* soname, const char* title) : soname_(soname) {
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        why_ = std::string(title) + " (" + soname + ") cannot be loaded: " + (reason ? reason : "unknown reason");
    }
}

void* SharedLibrary::symbol(const char* name) {
    if (!handle_) return nullptr;
    void* found = dlsym(handle_, name);
    if (!found && why_.empty()) why_ = std::string("no ") + name + " in " + soname_;
    return found;
}

} // namespace korvel
