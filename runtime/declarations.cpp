// DLL declarations on the platform's shared libraries: one load per module name (compared
// in lower case, as programs written for Windows expect), slots filled in declaration order.
#include "runtime/declarations.h"

#include <cstdlib>
#include <cstring>

#include "files/error_log.h"
#include "core/debug_output.h"
#include "core/string_functions.h"
#include "platform/files.h"
#include "platform/shared_library.h"
#include "platform/system.h"

namespace {

// Null until GetDeclareTable first builds the table, and null again once FreeDeclareTable has run.
DeclareTable* gDeclareTable = nullptr;

bool EndsWithDll(const std::string& name)
{
    if (name.size() < 4) return false;
    const char* tail = name.c_str() + name.size() - 4;
    // OR-ing 0x20 folds an ASCII capital to lower case, so "X.DLL", "x.dll" and "x.Dll" all pass.
    // The dot itself is compared exactly.
    return tail[0] == '.' && (tail[1] | 0x20) == 'd' && (tail[2] | 0x20) == 'l' && (tail[3] | 0x20) == 'l';
}

// The failure goes to an attached debugger and, whole, to the error log.
void ReportDeclareFailure(const BasicString& message)
{
    DebugOutput(Concat(message, "\n"));
    AppendErrorLog(FormatText("%s\n", message.c_str()).c_str());
}

SharedLibrary* LoadModule(const char* module)
{
    // Names are tried in ModuleLoadNames' order, and the first library that opens wins. A name
    // that gets no host match is skipped rather than ending the search.
    for (const std::string& name : ModuleLoadNames(module, GetExecutableFolder())) {
        std::string hostName = name;
        // Paths are matched per component regardless of case; the system search is exact.
        if (name.find('/') != std::string::npos && !LookupFileName(name.c_str(), hostName)) continue;
        if (SharedLibrary* library = OpenSharedLibrary(hostName.c_str())) return library;
    }
    return nullptr;
}

}  // namespace

// Example with exeFolder "/opt/app": "foo" gives "/opt/app/libfoo.so", "/opt/app/foo.so",
// "libfoo.so", "foo.so". "sub\X.DLL" gives only "sub/X.DLL" and "sub/X.so".
std::vector<std::string> ModuleLoadNames(const char* module, const std::string& exeFolder)
{
    std::vector<std::string> result;
    if (!module || !*module) return result;
    std::string name = module;
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    std::vector<std::string> forms;
    if (EndsWithDll(name)) {
        forms = {name, name.substr(0, name.size() - 4) + ".so"};
    } else if (name.find_first_of("/.") == std::string::npos) {
        forms = {"lib" + name + ".so", name + ".so"};
    } else {
        forms = {name};
    }
    // A name that carries a path is never combined with the program's folder.
    if (name.find('/') != std::string::npos) return forms;
    // Beside the program first, as the Windows loader looks there first.
    if (!exeFolder.empty()) {
        // A slash is added only when the folder lacks one, so "/opt/app/" and "/opt/app" give the
        // same paths.
        std::string folder = exeFolder.back() == '/' ? exeFolder : exeFolder + "/";
        for (const std::string& form : forms) result.push_back(folder + form);
    }
    result.insert(result.end(), forms.begin(), forms.end());
    return result;
}

DeclareTable& GetDeclareTable()
{
    static bool registered = false;
    if (!gDeclareTable) gDeclareTable = new DeclareTable;
    // The static flag keeps the at-exit registration to one per process, even if the table is
    // freed and built again.
    if (!registered) {
        registered = true;
        std::atexit(FreeDeclareTable);
    }
    return *gDeclareTable;
}

void RegisterDeclare(const char* module, const char* entry, void** slot)
{
    // The slot is cleared before the checks, so an ignored declaration still leaves a valid slot
    // null.
    if (slot) *slot = nullptr;
    if (!module || !entry || !slot) return;
    GetDeclareTable().entries.Append(DeclareEntry{module, entry, slot});
}

void ResolveDeclare(const char* module, const char* entry, void** slot)
{
    if (!module || !entry || !slot) return;
    DeclareTable& table = GetDeclareTable();
    // The lower-cased name is the cache key, so "Foo.dll" and "FOO.DLL" share one load. "foo" and
    // "foo.dll" are still different keys.
    BasicString lower = ToLowerCopy(BasicString(module));
    SharedLibrary* library = nullptr;
    for (int i = 0; i < table.moduleNames.count; ++i) {
        if (BasicString::EqualBytes(table.moduleNames[i], lower)) {
            library = table.modules[i];
            break;
        }
    }
    if (!library) {
        library = LoadModule(module);
        if (!library) {
            // Nothing recorded: a later declaration of this module tries again.
            ReportDeclareFailure(Concat("DECLARE module not found: ", lower));
            return;
        }
        // modules and moduleNames are appended together, so index i refers to the same module in
        // both arrays.
        table.modules.Append(library);
        table.moduleNames.Append(lower);
    }
    *slot = FindSharedEntry(library, entry);
    if (!*slot) ReportDeclareFailure(Concat("DECLARE entry not found: ", entry));
}

void ResolveAllDeclares()
{
    DeclareTable& table = GetDeclareTable();
    // With no declarations, the "Delay load DLLs" log line is not written.
    if (table.entries.count == 0) return;
    AppendErrorLog("Delay load DLLs\n");
    for (int i = 0; i < table.entries.count; ++i) {
        const DeclareEntry& e = table.entries[i];
        ResolveDeclare(e.module, e.entry, e.slot);
    }
}

void FreeDeclareTable()
{
    DeclareTable* table = gDeclareTable;
    if (!table) return;
    // The global is cleared before teardown, so a second call returns at once instead of closing
    // the libraries twice.
    gDeclareTable = nullptr;
    table->entries.Release();
    for (int i = 0; i < table->modules.count; ++i) CloseSharedLibrary(table->modules[i]);
    table->modules.Release();
    table->moduleNames.Release();
    delete table;
}
