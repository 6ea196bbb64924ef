// The test switches of the GL layer: extension groups hidden from the runtime, and the
// request for framebuffer alpha; both start from the environment.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window.h"

namespace {

// Reads RUCKUS_GL_HIDE once and sets a group bit for each keyword found anywhere in the value as a
// substring, so "fbo,bgra" and "fbobgra" both hide two groups; an unset variable or one with no
// keyword hides nothing.
unsigned GroupsFromEnvironment()
{
    const char* v = std::getenv("RUCKUS_GL_HIDE");
    if (!v) return 0;
    unsigned groups = 0;
    if (std::strstr(v, "fbo")) groups |= GL_HIDE_FRAMEBUFFER_OBJECTS;
    if (std::strstr(v, "multitexture")) groups |= GL_HIDE_MULTITEXTURE;
    if (std::strstr(v, "bgra")) groups |= GL_HIDE_BGRA;
    if (std::strstr(v, "shader")) groups |= GL_HIDE_SHADER_OBJECTS;
    return groups;
}

// Alpha is on only when atoi reads the value as positive: "1" or "8" turns it on, but "0", "yes"
// or "" leave it off.
bool AlphaFromEnvironment()
{
    const char* v = std::getenv("RUCKUS_GL_ALPHA");
    return v && std::atoi(v) > 0;
}

// Both values are set during static initialization, before main runs; the setters below replace
// them later.
unsigned gHidden = GroupsFromEnvironment();
bool gAlpha = AlphaFromEnvironment();

// Lower-cases the word byte by byte, so part must already be lower case to match.
bool ContainsNoCase(const std::string& word, const char* part)
{
    std::string lower;
    for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(part) != std::string::npos;
}

// Framebuffer and BGRA names match as case-insensitive substrings, so any prefix or suffix still
// matches; multitexture and the shader names match only as exact, case-sensitive names.
bool IsHiddenWord(const std::string& word, unsigned hidden)
{
    if ((hidden & GL_HIDE_FRAMEBUFFER_OBJECTS) && ContainsNoCase(word, "framebuffer_object")) return true;
    if ((hidden & GL_HIDE_MULTITEXTURE) && word == "GL_ARB_multitexture") return true;
    if ((hidden & GL_HIDE_BGRA) && ContainsNoCase(word, "bgra")) return true;
    if (hidden & GL_HIDE_SHADER_OBJECTS) {
        static const char* const SHADER_WORDS[] = {
            "GL_ARB_fragment_program", "GL_ARB_vertex_program", "GL_ARB_shader_objects",
            "GL_ARB_vertex_shader", "GL_ARB_fragment_shader", "GL_ARB_shading_language_100",
        };
        for (const char* w : SHADER_WORDS) {
            if (word == w) return true;
        }
    }
    return false;
}

// False when tail is longer than s.
bool EndsWith(const char* s, const char* tail)
{
    size_t n = std::strlen(s), m = std::strlen(tail);
    return n >= m && std::strcmp(s + n - m, tail) == 0;
}

}  // namespace

void SetRequestAlphaBits(bool on) { gAlpha = on; }

bool RequestAlphaBits() { return gAlpha; }

void SetHiddenGlExtensions(unsigned groups) { gHidden = groups; }

unsigned HiddenGlExtensions() { return gHidden; }

// Splits on single spaces only, and drops the empty words that runs of spaces produce, so "A  B"
// comes back as "A B".
std::string FilterGlExtensions(const char* text, unsigned hidden)
{
    if (!text) return std::string();
    // With no group hidden, the text is returned unchanged, spacing included.
    if (!hidden) return text;
    std::string out, word;
    // The loop also handles the terminating zero, so the last word is judged before the break.
    for (const char* p = text;; ++p) {
        if (*p && *p != ' ') {
            word += *p;
            continue;
        }
        if (!word.empty() && !IsHiddenWord(word, hidden)) {
            if (!out.empty()) out += ' ';
            out += word;
        }
        word.clear();
        if (!*p) break;
    }
    // Restores a trailing space that the input had, because splitting drops it.
    if (!out.empty() && text[0] && text[std::strlen(text) - 1] == ' ') out += ' ';
    return out;
}

// Entry names match case-sensitively. Framebuffer and Renderbuffer names are hidden whatever their
// suffix; the other groups hide only names ending in ARB.
bool IsGlEntryHidden(const char* name, unsigned hidden)
{
    if (!name) return false;
    if ((hidden & GL_HIDE_FRAMEBUFFER_OBJECTS) &&
        (std::strstr(name, "Framebuffer") || std::strstr(name, "Renderbuffer"))) {
        return true;
    }
    if (!EndsWith(name, "ARB")) return false;
    if ((hidden & GL_HIDE_MULTITEXTURE) && (std::strstr(name, "Texture") || std::strstr(name, "TexCoord") ||
                                            std::strstr(name, "Buffer"))) {
        return true;
    }
    if (hidden & GL_HIDE_SHADER_OBJECTS) {
        static const char* const SHADER_PARTS[] = {"Object", "Shader", "Program", "Uniform", "Attrib", "InfoLog"};
        for (const char* part : SHADER_PARTS) {
            if (std::strstr(name, part)) return true;
        }
    }
    return false;
}
