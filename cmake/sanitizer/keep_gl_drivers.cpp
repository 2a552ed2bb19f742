// Linked into every program of the sanitizer build only (see CameraTool.cmake).
//
// The GL client library unloads its driver from the graphics drivers' folder
// (…/dri/) when the last display connection closes, which our programs and
// tests do when video shuts down. Blocks the driver still owns then have no
// reference left, and the leak check at exit reports them from code that is no
// longer mapped, so the report can name neither the function nor the library.
// Keeping those drivers mapped until exit leaves their blocks reachable from
// their own data, as in any process that keeps its display open. Every other
// library, ours included, is unloaded as usual.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

extern "C" int dlclose(void* handle) {
    using Close = int (*)(void*);
    static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        std::strstr(map->l_name, "/dri/") != nullptr) {
        return 0;
    }
    return next(handle);
}
