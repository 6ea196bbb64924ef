// What the leak checker needs in the sanitizer build of the test programs: the libraries they
// close stay mapped until exit, and the leaks of the project's suppression list are ignored.
#include "platform/testing/lsan_suppressions.h"

#if defined(__SANITIZE_ADDRESS__)
#define RUCKUS_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUCKUS_LEAK_CHECK 1
#endif
#endif

#if defined(RUCKUS_LEAK_CHECK)
#include <dlfcn.h>
#include <link.h>

// SDL unloads the GL driver when it quits at exit, and the driver's leftovers are then found
// at addresses no library claims: the suppressions, which name libraries, would miss them.
// Every dlclose of the process (SDL's, the GL loader's, the runtime's) comes here first and
// marks the library never to be unmapped before it gives the handle back.
extern "C" int dlclose(void* handle)
{
    using Close = int (*)(void*);
    static Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    if (!next) return -1;
    link_map* map = nullptr;
    if (handle && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0]) {
        if (void* pinned = dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) next(pinned);
    }
    return next(handle);
}

extern "C" const char* __lsan_default_suppressions() { return LSAN_SUPPRESSIONS; }
#endif

// Referenced from the link line, so every program that links the test support holds this file.
extern "C" void RuckusLeakCheckSupport() {}
