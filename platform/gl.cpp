// The GL function table: defaults that return zero, and loading from a context's lookup.
#include "platform/gl.h"

namespace {

// Counts every call that reached a default entry; only ResetGlFunctions sets it back to zero, and
// GlDefaultCallCount reads it.
int64_t gDefaultCalls = 0;

// One instantiation per distinct result and parameter list, so entries with the same signature
// share one function. It returns a value-initialised R: zero, a null pointer, or nothing at all
// for void.
template <typename R, typename... A>
R DefaultEntry(A...)
{
    ++gDefaultCalls;
    return R();
}

template <typename R, typename... A>
constexpr void SetDefault(R (*&entry)(A...))
{
    // R and A are deduced from the member's own pointer type, so each entry gets a default that
    // matches its signature exactly.
    entry = &DefaultEntry<R, A...>;
}

constexpr GlFunctions MakeDefaults()
{
    // Value-initialised first, so every member starts as null before the expansion below sets each
    // one in turn.
    GlFunctions table{};
// Each entry in the list expands to one SetDefault call on the member of the same name, for
// example SetDefault(table.Begin).
#define RUCKUS_GL_DEFAULT(ret, name, params, args) SetDefault(table.name);
    RUCKUS_GL_FUNCTIONS(RUCKUS_GL_DEFAULT)
#undef RUCKUS_GL_DEFAULT
    return table;
}

}  // namespace

// constinit requires MakeDefaults to run at compile time, so the table already holds its defaults
// before any static initialiser in another file can call a gl wrapper.
constinit GlFunctions gGl = MakeDefaults();

void LoadGlFunctions(void* (*lookup)(const char* name))
{
// The string is "gl" joined with the bare name, for example "glBegin". A null from the lookup
// leaves that entry's current pointer, whether a default or one loaded earlier.
#define RUCKUS_GL_LOAD(ret, name, params, args)                                    \
    if (void* p = lookup("gl" #name)) gGl.name = reinterpret_cast<decltype(gGl.name)>(p);
    RUCKUS_GL_FUNCTIONS(RUCKUS_GL_LOAD)
#undef RUCKUS_GL_LOAD
}

void ResetGlFunctions()
{
    // Entries loaded from a context are dropped here, so later calls go back to the defaults.
    gGl = MakeDefaults();
    // Zeroed after the table is restored, so calls made before the reset are not counted.
    gDefaultCalls = 0;
}

int64_t GlDefaultCallCount() { return gDefaultCalls; }
