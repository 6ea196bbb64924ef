// Answer of the "GLEXT:" platform query.
#pragma once

// 1 when name is an entry point the runtime looked up and holds after the last window creation,
// or a whole word of the extension text; 0 otherwise, and always 0 without a window and context.
int QueryGlExtension(const char* name);
