// ASCII case folding, as the C locale does it whatever the user's locale: names of files,
// archive entries, INI sections and keys compare this way.
#pragma once

// 'A'..'Z' become 'a'..'z'; every other byte stays.
inline int FoldAsciiCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
