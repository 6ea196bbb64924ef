// What only tests (and fuzz targets) replace inside the runtime: the end of the program, and
// watchers in place of a few drawing and upload steps. Production code never includes this
// header; the runtime defines the setters beside the steps they replace.
#pragma once
#include <cstdint>
#include <type_traits>

#include "core/basic_string.h"
#include "core/runtime_services.h"

struct RgbaImage;

// One entry of the registered RuntimeServices replaced, the others kept. Returns the entry it
// replaced.
template <class Entry>
Entry SwapService(Entry RuntimeServices::*entry, std::type_identity_t<Entry> value)
{
    RuntimeServices services = Services();
    Entry old = services.*entry;
    services.*entry = value;
    RegisterRuntimeServices(services);
    return old;
}

// ExitProgram's step; null puts back the minimal ending.
using ExitStep = void (*)();
inline ExitStep SwapExitProgram(ExitStep step) { return SwapService(&RuntimeServices::exitProgram, step); }

// The text input line's drawing steps (input_audio/text_input.cpp); null entries draw through
// the renderer as the program does.
void SetTextLineSteps(void (*grabScreen)(int slot), void (*drawBackdrop)(int slot),
                      void (*drawText)(const char* text, int x, int y, int proportional), void (*freeBackdrop)(int slot));

// Start-up's font commands (app/startup.cpp); null entries are the graphics commands.
void SetStartupFontSteps(void (*loadFont)(const BasicString& file, int slot), void (*setCurrentFont)(int slot));

// A model bundle's texture upload (objects3d/model_bundle.cpp): 1 or 0, the texture id into
// *texture. Null puts back the upload of the whole image.
void SetBundleTextureUpload(int (*upload)(const RgbaImage& image, int32_t* texture));
