// Functions of outside shared libraries declared by the program: registered before start-up,
// resolved into the program's slots during start-up, unloaded at process exit.
#pragma once
#include <string>
#include <vector>

#include "core/basic_string.h"
#include "core/grow_array.h"

struct SharedLibrary;

// One declaration. The texts and the slot belong to the program and live for the whole run.
struct DeclareEntry {
    const char* module;  // as declared
    const char* entry;   // exported name, matched case-sensitively
    void** slot;         // receives the entry's address; null while unresolved
};

struct DeclareTable {
    GrowArray<SharedLibrary*> modules;    // loaded modules, in load order
    GrowArray<BasicString> moduleNames;   // lower-cased name of modules[i]
    GrowArray<DeclareEntry> entries;      // in registration order
};

// The one table, made on first use; FreeDeclareTable is then registered to run at exit.
DeclareTable& GetDeclareTable();
// Sets *slot to null and appends the declaration. A null module, entry or slot is ignored.
void RegisterDeclare(const char* module, const char* entry, void** slot);
// Loads the module unless a module of the same lower-cased name is loaded, then fills the
// slot. A missing module or entry leaves the slot null and is logged ("DECLARE module not
// found: " + lower-cased name, or "DECLARE entry not found: " + entry); no error code.
void ResolveDeclare(const char* module, const char* entry, void** slot);
// Resolves every registered declaration in order, after the log line "Delay load DLLs\n";
// nothing at all when there are none.
void ResolveAllDeclares();
// Forgets the declarations and unloads the modules in load order. Runs at process exit.
void FreeDeclareTable();

// The names a module is loaded by, in the order tried. '\' becomes '/'. A name ending in
// ".dll" (any case) is tried as written, then with ".so" in its place; a bare name (no '/',
// no '.') as "lib<name>.so", then "<name>.so"; any other name as written. A name without
// '/' is tried in exeFolder first, then through the system's library search. Empty for "".
std::vector<std::string> ModuleLoadNames(const char* module, const std::string& exeFolder);
