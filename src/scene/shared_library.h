// shared_library.h - a library opened by name the first time a run needs it.
//
// Some libraries serve only some runs (the model importer, the OpenEXR writer). Linked, every
// run would pay for loading them and the C++ runtime they bring: several milliseconds of
// start-up, most of a small scene's time. Opened with dlopen (RTLD_LOCAL) they cost nothing
// until used, and bind only to their own dependencies. Only C interfaces are called through
// them: plain structures and C strings cross, never a C++ object or exception.
#pragma once

#include <string>

namespace korvel {

class SharedLibrary {
public:
    // Opens SONAME, found the system's usual way; `title` names it in messages. Never
    // closed: what it gives stays valid for the rest of the run.
    SharedLibrary(const char* soname, const char* title);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool isOpen() const { return handle_ != nullptr; }
    // Why it could not be opened, or the first function it lacked; empty when neither.
    const std::string& why() const { return why_; }

    // Sets FUNCTION to the library's function NAME; false, with why() set, when it has none.
    template <class F>
    bool find(const char* name, F& function) {
        function = reinterpret_cast<F>(symbol(name));
        return function != nullptr;
    }

private:
    void* symbol(const char* name);
    void* handle_ = nullptr;
    std::string soname_;
    std::string why_;
};

// A library's functions, gathered into API by `lookUp(library, api)` (true when it found them
// all); `why` says what failed when `ok` is false.
template <class Api>
struct LibraryApi {
    Api api{};
    bool ok = false;
    std::string why;
};

template <class Api, class LookUp>
LibraryApi<Api> loadLibraryApi(const char* soname, const char* title, LookUp lookUp) {
    LibraryApi<Api> loaded;
    SharedLibrary library(soname, title);
    loaded.ok = lookUp(library, loaded.api);
    loaded.why = library.why();
    return loaded;
}

} // namespace korvel
