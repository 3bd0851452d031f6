#pragma once

// Folders whose names a desktop entry must carry through the quoting of an Exec argument and the
// escapes of a string value: one table for every writer of entries (the program's own and the
// install's) and every reader they are checked with.
struct AwkwardPath {
    const char* name;
    // A folder below which the program is installed, as "<prefix>/<folder>/<program>".
    const char* folder;
};

inline constexpr AwkwardPath kAwkwardPaths[] = {
    {"plain", "bin"},
    {"space", "li lei/bin"},
    {"dollar", "$HOME/bin"},
    {"double_quote", "say \"hi\"/bin"},
    {"backtick", "tick`ls`/bin"},
    {"backslash", "back\\slash/bin"},
    {"percent", "100%/bin"},
    {"field_code", "a%f %u/bin"},
    {"shell_characters", "semi;colon & it's (a|b) *?#~ <in>/bin"},
    {"escape_letters", "\\s\\n\\t/bin"},
    {"all_at_once", "$HOME \"quoted\" `tick` 100% back\\slash/bin"},
    {"non_ascii", "构建 目录/bin"},
};
