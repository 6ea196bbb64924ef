#!/usr/bin/env bash
# The layer check: every folder of the runtime includes only from the folders its library links.
#   scripts/check_layers.sh [--root DIR] [--nm EXECUTABLE]   check (DIR: the repository)
#   scripts/check_layers.sh --self-test                       shows that each kind of fault fails
# Which folder may use which comes from the build itself: the folders in the top CMakeLists.txt's
# bottom-up list, and the link lines (ruckus_library, target_link_libraries) of each folder's
# CMakeLists.txt. A folder's library links only libraries of folders below it, and a folder's
# files include (in the quoted or the angle-bracket form) only from itself and the folders it
# links; bench/, fuzz/ and tests/ may include anything. Only platform/ includes the headers of
# SDL, OpenGL and POSIX. The fakes in platform/testing/ are for tests only: no folder includes
# them. With --nm it also fails when the executable holds a symbol of a fake.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
exe=""
self_test=0
while (($#)); do
    case "$1" in
        --root) root=$2; shift 2 ;;
        --nm) exe=$2; shift 2 ;;
        --self-test) self_test=1; shift ;;
        *) echo "usage: $0 [--root DIR] [--nm EXECUTABLE] [--self-test]" >&2; exit 2 ;;
    esac
done

# Headers of the platform's own services, read in the angle-bracket form: SDL, OpenGL and its
# loaders, POSIX. The C and C++ standard headers and the format libraries are not among them.
PLATFORM_HEADERS='^(SDL[^/]*\.h|SDL2/.*|GL/.*|GLES[^/]*/.*|EGL/.*|KHR/.*|glad/.*|epoxy/.*|unistd\.h|pthread\.h|dlfcn\.h|fcntl\.h|sys/.*|netinet/.*|arpa/.*|net/.*|netdb\.h|poll\.h|dirent\.h|spawn\.h|sched\.h|ifaddrs\.h|link\.h|termios\.h|pwd\.h|grp\.h|semaphore\.h|strings\.h|syslog\.h)$'

declare -a FOLDERS        # bottom up, as the top CMakeLists.txt adds them
declare -A RANK           # folder -> place in FOLDERS
declare -A TARGET_FOLDER  # CMake target -> folder that defines it
declare -A ALLOWED        # folder -> " folder linked-folder ... "

# The calls of CMake files as lines "FILE CALL ARGUMENTS...", comments dropped, each call on one
# line (arguments hold no parentheses in this tree's CMake files).
cmake_calls() {  # cmake_calls FILE...
    awk '{ sub(/#.*/, ""); text[FILENAME] = text[FILENAME] " " $0 }
         END { for (f in text) { t = text[f]
                   while (match(t, /[A-Za-z_]+[ \t]*\([^)]*\)/)) {
                       call = substr(t, RSTART, RLENGTH); t = substr(t, RSTART + RLENGTH)
                       sub(/[ \t]*\(/, " ", call); sub(/\)$/, "", call); print f, call } } }' "$@"
}

# Reads the folder list and each folder's link lines; fails when a library links one above it.
read_build() {  # read_build ROOT
    local top=$1 i folder file call words dep depfolder owner bad=0
    local -a files=()
    read -r -a FOLDERS < <(cmake_calls "$top/CMakeLists.txt" | awk '$2 == "foreach" && $3 == "_folder" { $1 = $2 = $3 = ""; print; exit }')
    ((${#FOLDERS[@]})) || { echo "CMakeLists.txt: no foreach(_folder ...) list of folders" >&2; return 1; }
    RANK=() TARGET_FOLDER=() ALLOWED=()
    for i in "${!FOLDERS[@]}"; do
        folder=${FOLDERS[$i]}
        RANK[$folder]=$i
        ALLOWED[$folder]=" $folder "
        for file in "$top/$folder/CMakeLists.txt" "$top/$folder/testing/CMakeLists.txt"; do
            [[ -f $file ]] && files+=("$file")
        done
    done
    local calls
    calls=$(cmake_calls "${files[@]}")
    # Which folder defines each target; platform/testing/ is a folder of its own here.
    while read -r file call words; do
        case $call in ruckus_library | add_library | add_executable) ;; *) continue ;; esac
        owner=${file#"$top"/}
        TARGET_FOLDER[${words%% *}]=${owner%/CMakeLists.txt}
    done <<< "$calls"
    while read -r file call words; do
        case $call in ruckus_library | target_link_libraries) ;; *) continue ;; esac
        folder=${file#"$top"/}
        folder=${folder%/CMakeLists.txt}
        [[ -n ${RANK[$folder]:-} ]] || continue
        read -r -a words <<< "$words"
        for dep in "${words[@]:1}"; do
            depfolder=${TARGET_FOLDER[$dep]:-}
            [[ -n $depfolder && $depfolder != "$folder" ]] || continue
            if [[ -z ${RANK[$depfolder]:-} || ${RANK[$depfolder]} -ge ${RANK[$folder]} ]]; then
                echo "$folder/CMakeLists.txt: ${words[0]} links $dep of $depfolder/ ($folder may link only folders below it)" >&2
                bad=1
            elif [[ ${ALLOWED[$folder]} != *" $depfolder "* ]]; then
                ALLOWED[$folder]+="$depfolder "
            fi
        done
    done <<< "$calls"
    return $bad
}

check_tree() {  # check_tree ROOT: prints each include that breaks a rule; status 1 when there is one
    local top=$1 folder hit file rel line target first shown bad=0
    read_build "$top" || bad=1
    for folder in "${FOLDERS[@]}"; do
        [[ -d "$top/$folder" ]] || continue
        while IFS= read -r hit; do
            file=${hit%%:*}
            line=${hit#*:}
            rel=${file#"$top"/}
            target=${line#*[\"<]}
            target=${target%%[\">]*}
            if [[ $target == platform/testing/* ]]; then
                [[ $rel == platform/testing/* ]] && continue
                echo "$rel: includes the test support \"$target\"" >&2
                bad=1
                continue
            fi
            first=${target%%/*}
            shown="<$target>"
            if [[ $line =~ \#[[:space:]]*include[[:space:]]*\" ]]; then
                shown="\"$target\""
                [[ $target == */* ]] || continue  # a file beside this one
            elif [[ $target != */* || -z ${RANK[$first]:-} || ! -e "$top/$target" ]]; then
                # A system header: only platform/ may include those of the platform.
                if [[ $folder != platform && $target =~ $PLATFORM_HEADERS ]]; then
                    echo "$rel: includes the platform header <$target> (only platform/ may)" >&2
                    bad=1
                fi
                continue
            fi
            if [[ ${ALLOWED[$folder]:-} != *" $first "* ]]; then
                echo "$rel: includes $shown ($folder/ links only:${ALLOWED[$folder]:- nothing})" >&2
                bad=1
            fi
        done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$top/$folder" \
                     --include='*.h' --include='*.cpp' --include='*.c' --include='*.inc' || true)
    done
    return $bad
}

check_executable() {  # check_executable EXE: no symbol of a fake device
    local hits
    hits=$(nm -C "$1" | grep -E '\b(Fake[A-Z][A-Za-z]*|UseFake[A-Za-z]*|PushScriptedEvent)\b' || true)
    if [[ -n $hits ]]; then
        echo "$1 links test fakes:" >&2
        echo "$hits" | head -5 >&2
        return 1
    fi
}

if ((self_test)); then
    # A copy of the real folders and their CMake files passes; the same copy broken in each of
    # these ways fails, naming the broken file.
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    read_build "$root"
    cp "$root/CMakeLists.txt" "$scratch/"
    for folder in "${FOLDERS[@]}"; do
        [[ -d "$root/$folder" ]] && cp -r "$root/$folder" "$scratch/"
    done
    check_tree "$scratch" || { echo "self-test: the unchanged copy should pass" >&2; exit 1; }
    faults=(
        'pathfind|#include "files/file_channels.h"|a folder including one it does not link'
        'net|#include "render3d/rainbows3d.h"|a sibling including a sibling'
        'core|#include <app/startup.h>|an upward include in angle brackets'
        'objects3d|#include <SDL.h>|SDL outside platform/'
        'runtime|#include "platform/testing/fake_clock.h"|a fake included outside the tests'
    )
    for fault in "${faults[@]}"; do
        IFS='|' read -r folder include what <<< "$fault"
        victim=$(find "$scratch/$folder" -maxdepth 1 -name '*.h' | sort | head -1)
        cp "$victim" "$scratch/saved"
        echo "$include" >> "$victim"
        if errors=$(check_tree "$scratch" 2>&1); then
            echo "self-test: $what passed ($include in ${victim#"$scratch"/})" >&2
            exit 1
        fi
        if [[ $errors != *"${victim#"$scratch"/}"* ]]; then
            echo "self-test: $what failed without naming ${victim#"$scratch"/}: $errors" >&2
            exit 1
        fi
        cp "$scratch/saved" "$victim"
    done
    # A link line that points up fails too, so an upward include cannot be excused by one.
    echo 'target_link_libraries(core PUBLIC app)' >> "$scratch/core/CMakeLists.txt"
    if check_tree "$scratch" 2>/dev/null; then echo "self-test: core linking app passed" >&2; exit 1; fi
    echo "layer check self-test: includes of folders not linked (either form), platform headers outside platform/, fakes outside the tests and upward links are caught"
    exit 0
fi

status=0
check_tree "$root" || status=1
if [[ -n $exe ]]; then check_executable "$exe" || status=1; fi
((status == 0)) && echo "layers: every include points to a folder linked below${exe:+; $(basename "$exe") links no fake}"
exit $status
