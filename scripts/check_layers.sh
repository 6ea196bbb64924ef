#!/usr/bin/env bash
# The layer check: every folder of the runtime includes only from folders below it.
#   scripts/check_layers.sh [--root DIR] [--nm EXECUTABLE]   check (DIR: the repository)
#   scripts/check_layers.sh --self-test                       shows that an upward include fails
# It reads every #include "folder/..." of the folders below (bench/, fuzz/ and tests/ may include
# anything) and fails when the folder is not the file's own or one under it in LAYERS. The fakes
# in platform/testing/ are for tests only: no folder includes them. With --nm it also fails when
# the executable holds a symbol of a fake.
set -euo pipefail

# Bottom up. Folders that do not exist (yet) are skipped.
LAYERS=(platform core files pathfind runtime render2d objects3d render3d input_audio net app game tools)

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

rank_of() {  # rank_of FOLDER: its place in LAYERS, or -1
    local i
    for i in "${!LAYERS[@]}"; do
        [[ ${LAYERS[$i]} == "$1" ]] && { echo "$i"; return; }
    done
    echo -1
}

check_tree() {  # check_tree ROOT: prints each upward include; status 1 when there is one
    local top=$1 folder rank file line target trank bad=0
    for folder in "${LAYERS[@]}"; do
        [[ -d "$top/$folder" ]] || continue
        rank=$(rank_of "$folder")
        while IFS= read -r -d '' file; do
            while IFS= read -r line; do
                target=${line#*\"}
                target=${target%%\"*}
                [[ $target == */* ]] || continue  # a file beside this one
                if [[ $target == platform/testing/* && ${file#"$top"/} != platform/testing/* ]]; then
                    echo "${file#"$top"/}: includes the test support \"$target\"" >&2
                    bad=1
                    continue
                fi
                trank=$(rank_of "${target%%/*}")
                if ((trank < 0 || trank > rank)); then
                    echo "${file#"$top"/}: includes \"$target\" from above ($folder may include only folders below it)" >&2
                    bad=1
                fi
            done < <(grep -hE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
        done < <(find "$top/$folder" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.inc' \) -print0)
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
    # A copy of the real folders passes; the same copy with one upward include, or with a fake
    # included outside the tests, fails.
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    for folder in "${LAYERS[@]}"; do
        [[ -d "$root/$folder" ]] && cp -r "$root/$folder" "$scratch/"
    done
    check_tree "$scratch" || { echo "self-test: the unchanged copy should pass" >&2; exit 1; }
    victim=$(find "$scratch/core" -name '*.h' | head -1)
    cp "$victim" "$scratch/saved"
    echo '#include "app/startup.h"' >> "$victim"
    if check_tree "$scratch" 2>/dev/null; then echo "self-test: an include of app/ from core/ passed" >&2; exit 1; fi
    cp "$scratch/saved" "$victim"
    echo '#include "platform/testing/fake_clock.h"' >> "$scratch/runtime/clock.h"
    if check_tree "$scratch" 2>/dev/null; then echo "self-test: a fake included by runtime/ passed" >&2; exit 1; fi
    echo "layer check self-test: upward includes and fakes outside the tests are caught"
    exit 0
fi

status=0
check_tree "$root" || status=1
if [[ -n $exe ]]; then check_executable "$exe" || status=1; fi
((status == 0)) && echo "layers: every include points down${exe:+; $(basename "$exe") links no fake}"
exit $status
