// Shared libraries loaded while the program runs: open by name, look up entries, close.
#pragma once

// A loaded library; only this layer knows what it points at.
struct SharedLibrary;

// Loads a library with every symbol bound at once, kept out of the global namespace.
// A name with '/' is a path; any other name goes through the system's library search.
// Null on failure (missing file, not a library, null name).
SharedLibrary* OpenSharedLibrary(const char* name);
// The address of an exported entry, by exact name; null when it is missing.
void* FindSharedEntry(SharedLibrary* library, const char* name);
// Unloads a library (drops one reference); null is ignored.
void CloseSharedLibrary(SharedLibrary* library);
