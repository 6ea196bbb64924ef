// Shared libraries on dlopen/dlsym/dlclose.
#include "platform/shared_library.h"

#include <dlfcn.h>

SharedLibrary* OpenSharedLibrary(const char* name)
{
    if (!name || !*name) return nullptr;  // dlopen(null) would give the program itself
    return static_cast<SharedLibrary*>(dlopen(name, RTLD_NOW | RTLD_LOCAL));
}

void* FindSharedEntry(SharedLibrary* library, const char* name)
{
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

void CloseSharedLibrary(SharedLibrary* library)
{
    if (library) dlclose(library);
}
