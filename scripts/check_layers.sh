#!/usr/bin/env bash
# The layer check: every folder of the runtime includes only from the folders its library links.
#   scripts/check_layers.sh [--root DIR] [--nm EXECUTABLE]   check (DIR: the repository)
#   scripts/check_layers.sh --self-test                       shows that each kind of fault fails
# Which folder may use which comes from the build itself: the folders in the top CMakeLists.txt's
# bottom-up list, and the link lines (ruckus_library, target_link_libraries) of each folder's
# CMakeLists.txt. A folder's library links only libraries of folders below it. What each file
# includes comes from the compiler: a build of the tree is configured in build-layers/ (clang,
# nothing compiled) and the folders' files are preprocessed as it compiles them, headers where
# those include them, a header none includes alone (scripts/layer_includes.py, in parallel;
# LAYER_JOBS, default all cores). A file of a folder includes only files of itself and of the
# folders it links, the C and C++ standard library's headers, and the headers of the libraries
# its own link lines name (the Debian packages in LIBRARY_PACKAGES below: POSIX, SDL2 and OpenGL
# for platform/, libpng and libjpeg for render2d/, ...); each other include is shown with its
# file, line and the file it resolved to. bench/, fuzz/ and tests/ may include anything. The
# fakes in platform/testing/ are for tests only: no folder includes them. With --nm it also
# fails when the executable holds a symbol of a fake.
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

# The Debian packages that hold the headers of each library a link line may name (a pkg-config
# module is pkg:MODULE). Threads::Threads and dl stand for POSIX: the C library's headers, with
# the kernel's it builds on. A library not named here brings no headers.
declare -A LIBRARY_PACKAGES=(
    [Threads::Threads]="libc6-dev linux-libc-dev" [dl]="libc6-dev linux-libc-dev"
    [SDL2::SDL2]=libsdl2-dev [OpenGL::GL]=libgl-dev
    [JPEG::JPEG]=libjpeg62-turbo-dev [pkg:libpng]=libpng-dev
    [pkg:libmpg123]=libmpg123-dev [mp3lame]=libmp3lame-dev
    [pkg:libavformat]=libavformat-dev [pkg:libavcodec]=libavcodec-dev [pkg:libavutil]=libavutil-dev
    [pkg:libswscale]=libswscale-dev [pkg:libswresample]=libswresample-dev
    [pkg:lzo2]=liblzo2-dev [z]=zlib1g-dev [ZLIB::ZLIB]=zlib1g-dev
)

declare -a FOLDERS        # bottom up, as the top CMakeLists.txt adds them
declare -A RANK           # folder -> place in FOLDERS
declare -A TARGET_FOLDER  # CMake target -> folder that defines it
declare -A ALLOWED        # folder -> " folder linked-folder ... "
declare -A LIBRARIES      # folder -> " library ... " its own link lines name (not folders')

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
    local top=$1 i folder file call words dep depfolder owner lib bad=0
    local -a files=()
    read -r -a FOLDERS < <(cmake_calls "$top/CMakeLists.txt" | awk '$2 == "foreach" && $3 == "_folder" { $1 = $2 = $3 = ""; print; exit }')
    ((${#FOLDERS[@]})) || { echo "CMakeLists.txt: no foreach(_folder ...) list of folders" >&2; return 1; }
    RANK=() TARGET_FOLDER=() ALLOWED=() LIBRARIES=()
    declare -A modules=()  # PkgConfig::NAME -> " pkg:module ... "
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
    # Which folder defines each target (platform/testing/ is a folder of its own here), and the
    # pkg-config modules behind each PkgConfig:: target.
    while read -r file call words; do
        case $call in
            ruckus_library | add_library | add_executable)
                owner=${file#"$top"/}
                TARGET_FOLDER[${words%% *}]=${owner%/CMakeLists.txt} ;;
            pkg_check_modules)
                read -r -a words <<< "$words"
                for dep in "${words[@]:1}"; do
                    case $dep in REQUIRED | QUIET | IMPORTED_TARGET | GLOBAL | NO_CMAKE_*) ;;
                        *) modules[PkgConfig::${words[0]}]+=" pkg:${dep%%[<>=]*}" ;; esac
                done ;;
        esac
    done <<< "$calls"
    while read -r file call words; do
        case $call in ruckus_library | target_link_libraries) ;; *) continue ;; esac
        folder=${file#"$top"/}
        folder=${folder%/CMakeLists.txt}
        [[ -n ${RANK[$folder]:-} ]] || continue
        read -r -a words <<< "$words"
        for dep in "${words[@]:1}"; do
            depfolder=${TARGET_FOLDER[$dep]:-}
            if [[ -z $depfolder ]]; then  # a library from outside the tree
                # shellcheck disable=SC2016  # the link line's own text
                case $dep in PUBLIC | PRIVATE | INTERFACE | LINK_*) continue ;; '${CMAKE_DL_LIBS}') dep=dl ;; esac
                for lib in ${modules[$dep]:-$dep}; do
                    [[ ${LIBRARIES[$folder]:-} == *" $lib "* ]] || LIBRARIES[$folder]+=" $lib "
                done
                continue
            fi
            [[ $depfolder != "$folder" ]] || continue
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

# The rules the include check applies, one line a folder and one a library it links.
include_rules() {
    local folder lib
    for folder in "${FOLDERS[@]}"; do
        echo "folder $folder ${ALLOWED[$folder]}"
        for lib in ${LIBRARIES[$folder]:-}; do
            echo "library $folder $lib ${LIBRARY_PACKAGES[$lib]:-}"
        done
    done
}

# Configures ROOT's build for the include check in ROOT/build-layers/: clang, nothing built.
configure_layers() {  # configure_layers ROOT
    local log
    if ! log=$(CC=clang CXX=clang++ cmake -S "$1" -B "$1/build-layers" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
                   -DRUCKUS_TESTS=OFF -DRUCKUS_BENCH=OFF -DRUCKUS_FUZZ=OFF 2>&1); then
        echo "$log" >&2
        echo "layer check: cannot configure $1/build-layers" >&2
        return 1
    fi
}

check_tree() {  # check_tree ROOT [FILE...]: prints each link and include that breaks a rule;
                # status 1 when there is one. With FILEs (the self-test), only those files'
                # includes are read, with the build as it was configured.
    local top=$1 bad=0 only=() file
    shift
    for file; do only+=(--only "$file"); done
    read_build "$top" || bad=1
    if ((! ${#only[@]})) || [[ ! -f $top/build-layers/compile_commands.json ]]; then
        configure_layers "$top" || return 1
    fi
    include_rules | python3 "$(dirname "${BASH_SOURCE[0]}")/layer_includes.py" --root "$top" \
        --build "$top/build-layers" --jobs "${LAYER_JOBS:-$(nproc)}" "${only[@]}" || bad=1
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
    # A copy of the real folders and their CMake files passes the whole check; the same copy
    # broken in each of these ways fails, naming the broken file. A broken copy is checked on
    # the broken file (read alone, as the whole check reads a file no other includes), which
    # keeps the self-test quick.
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    read_build "$root"
    cp "$root/CMakeLists.txt" "$scratch/"
    cp -r "$root/scripts" "$scratch/"  # the build reads the leak checker's suppression list there
    for folder in "${FOLDERS[@]}"; do
        [[ -d "$root/$folder" ]] && cp -r "$root/$folder" "$scratch/"
    done
    check_tree "$scratch" || { echo "self-test: the unchanged copy should pass" >&2; exit 1; }
    # FILE (or the first header of FOLDER)|the lines added to it|what they show
    faults=(
        'core/basic_string.h|#include "unistd.h"|a POSIX header in quotes'
        'core/basic_string.h|#include "SDL.h"|SDL in quotes, found through the folder platform/ passes on'
        'core/basic_string.h|#include "core/../app/startup.h"|a path that leaves its folder'
        'core/basic_string.h|#include <core/../render3d/rainbows3d.h>|a path that leaves its folder, in angle brackets'
        'core/basic_string.h|#include /* x */ "app/startup.h"|a comment before the name'
        'core/basic_string.h|#define H "app/startup.h"\n#include H|a name from a macro'
        'core/basic_string.h|#include <glob.h>|a POSIX header outside platform/'
        'core/basic_string.h|#include <linux/limits.h>|a Linux header'
        'pathfind|#include "files/file_channels.h"|a folder including one it does not link'
        'net|#include "render3d/rainbows3d.h"|a sibling including a sibling'
        'core|#include <app/startup.h>|an upward include in angle brackets'
        'objects3d|#include <SDL.h>|SDL outside platform/'
        'runtime|#include "platform/testing/fake_clock.h"|a fake included outside the tests'
    )
    for fault in "${faults[@]}"; do
        IFS='|' read -r victim include what <<< "$fault"
        if [[ -d $scratch/$victim ]]; then
            victim=$(find "$scratch/$victim" -maxdepth 1 -name '*.h' | sort | head -1)
            victim=${victim#"$scratch"/}
        fi
        cp "$scratch/$victim" "$scratch/saved"
        printf '%b\n' "$include" >> "$scratch/$victim"
        if errors=$(check_tree "$scratch" "$victim" 2>&1); then
            echo "self-test: $what passed ($include in $victim)" >&2
            exit 1
        fi
        if [[ $errors != *"$victim:"* ]]; then
            echo "self-test: $what failed without naming $victim: $errors" >&2
            exit 1
        fi
        cp "$scratch/saved" "$scratch/$victim"
    done
    # A link line that points up fails too, so an upward include cannot be excused by one.
    echo 'target_link_libraries(core PUBLIC app)' >> "$scratch/core/CMakeLists.txt"
    if check_tree "$scratch" core/basic_string.h 2>/dev/null; then
        echo "self-test: core linking app passed" >&2
        exit 1
    fi
    echo "layer check self-test: includes of folders not linked (in any spelling: either form, paths that leave their folder, comments, macros), headers of libraries not linked, POSIX and Linux headers outside platform/, fakes outside the tests and upward links are caught"
    exit 0
fi

status=0
check_tree "$root" || status=1
if [[ -n $exe ]]; then check_executable "$exe" || status=1; fi
((status == 0)) && echo "layers: links point down; every include is of the folder, of a folder or library it links, or of the standard library${exe:+; $(basename "$exe") links no fake}"
exit $status
