#!/usr/bin/env python3
"""The include half of the layer check (scripts/check_layers.sh runs it).

  layer_includes.py --root DIR --build DIR [--jobs N] [--only FILE]... < RULES

RULES, from check_layers.sh, one line per folder of the runtime:
  folder NAME FOLDER...        NAME's files may include files of these folders (NAME among them)
  library NAME ITEM PACKAGE... NAME's link lines name ITEM, whose headers these Debian packages hold

The compiler says what each file includes. Each file of those folders that the build compiles
is preprocessed by clang with its own command from the build's compile_commands.json (in
parallel), and headers are read where those files include them. A file none of them reaches (a
header nothing includes yet) is preprocessed alone, as C++, with the command of a file beside
it; so is a file asked for with --only, unless the build compiles it. `-dI` prints each #include
directive the preprocessor reaches, with the line it stands on and the name it reads (after
macro expansion); `-H -fshow-skipped-includes` prints the file each one resolves to, also when
an include guard or #pragma once skips the file. Both lists come in the order the preprocessor
meets the directives, so they pair one to one (the pairing is checked).

A direct include, attributed to the file where it is written, by a file in folder X (the first
component of its path) must be:
  - a file of X, or of a folder X links: paths are normalised, so "core/../app/x.h" is app/x.h;
    a header the build generates (BUILD/generated/F/...) counts as one of folder F; the fakes
    in platform/testing/ are included only by platform/testing/ itself;
  - a C or C++ standard library header: a file in the folder where the compiler finds the C++
    library's <version> (libstdc++), or one of the C standard's own headers (stdio.h, time.h,
    limits.h, ...) found in the compiler's system folders; POSIX and Linux headers (unistd.h,
    glob.h, linux/limits.h, sys/...) are not among them;
  - a header of a library X's own link lines name: a file of the Debian packages that hold that
    library's headers (for POSIX, which Threads::Threads and dl stand for, the C library's and
    the kernel's it builds on).
Anything else is printed as FILE:LINE: the line as written -> the file it resolved to.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

HEADER_SUFFIXES = ('.h', '.hh', '.hpp', '.hxx', '.inc', '.ipp', '.tcc')
SOURCE_SUFFIXES = ('.cpp', '.cc', '.cxx', '.c')

# The headers the C standard names (C17 and C23); everything else the C library holds is POSIX,
# GNU or Linux.
C_STANDARD_HEADERS = frozenset('''
    assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h
    math.h setjmp.h signal.h stdalign.h stdarg.h stdatomic.h stdbit.h stdbool.h stdckdint.h
    stddef.h stdint.h stdio.h stdlib.h stdnoreturn.h string.h tgmath.h threads.h time.h uchar.h
    wchar.h wctype.h'''.split())

DIRECTIVE = re.compile(rb'^#(include|include_next|import) ([<"])(.*)[>"] /\* clang -E -dI \*/$')
LINE_MARKER = re.compile(rb'^# (\d+) "((?:[^"\\]|\\.)*)"((?: \d)*)$')
HEADER_TREE = re.compile(r'^(\.+) (.*)$')


def read_rules(stream):
    allowed, libraries = {}, {}
    for line in stream:
        words = line.split()
        if not words:
            continue
        if words[0] == 'folder':
            allowed[words[1]] = words[2:]
            libraries.setdefault(words[1], [])
        elif words[0] == 'library':
            libraries.setdefault(words[1], []).append((words[2], words[3:]))
    return allowed, libraries


def package_headers(packages):
    """The files these Debian packages install under /usr/include."""
    if not packages:
        return set()
    listing = subprocess.run(['dpkg', '-L'] + sorted(set(packages)), capture_output=True, text=True)
    if listing.returncode != 0:
        sys.exit(f'layer check: not all of {" ".join(packages)} are installed (./build.sh deps)\n'
                 + listing.stderr)
    return {os.path.normpath(p) for p in listing.stdout.split('\n') if p.startswith('/usr/include/')}


def compiler_folders(compiler):
    """The compiler's own search folders for <...> and the folder of the C++ library."""
    probe = subprocess.run([compiler, '-x', 'c++', '-std=c++20', '-E', '-v', '-'],
                           input=b'#include <version>\n', capture_output=True)
    if probe.returncode != 0:
        sys.exit(f'layer check: {compiler} does not find <version>:\n{probe.stderr.decode()}')
    system, listing = [], False
    for line in probe.stderr.decode().splitlines():
        if line.startswith('#include <...> search starts here'):
            listing = True
        elif line.startswith('End of search list'):
            listing = False
        elif listing:
            system.append(os.path.normpath(line.strip()))
    for line in probe.stdout.split(b'\n'):
        marker = LINE_MARKER.match(line)
        if marker and marker.group(2).endswith(b'/version') and marker.group(3).split()[:1] == [b'1']:
            return system, os.path.dirname(os.path.normpath(marker.group(2).decode()))
    sys.exit(f'layer check: {compiler} names no file for <version>')


def command_words(entry):
    if 'arguments' in entry:
        return list(entry['arguments'])
    return shlex.split(entry['command'])


def preprocess_command(words, compiled, source, alone):
    """The entry's compiler and options (the entry compiles COMPILED), made to preprocess SOURCE
    and print its includes; ALONE reads SOURCE as a C++ file whatever its name."""
    kept, skip = [], False
    for word in words[1:]:
        if skip:
            skip = False
        elif word in ('-o', '-MF', '-MT', '-MQ'):
            skip = True
        elif word not in ('-c', '-MD', '-MMD', compiled):
            kept.append(word)
    language = ['-x', 'c++'] if alone else []
    return [words[0]] + kept + ['-E', '-dI', '-H', '-fshow-skipped-includes', '-w'] + language + [source]


def parse(run, directory, source):
    """Reads one preprocessing of SOURCE (or of a batch); returns (events, error). An event is
    (includer, line of the directive, the file it resolved to)."""
    tree, other = [], []
    for line in run.stderr.decode(errors='replace').splitlines():
        entry = HEADER_TREE.match(line)
        if entry:
            tree.append((len(entry.group(1)), entry.group(2)))
        else:
            other.append(line)
    if run.returncode != 0:
        return [], f'{source}: the preprocessor failed:\n' + '\n'.join(other[:20])
    directives = []  # (depth of the includer, includer, line, name as the compiler read it)
    stack = []       # [file, line number of the output line at offset, offset] per open file
    for match in re.finditer(rb'^#[^\n]*', run.stdout, re.M):
        text = match.group(0)
        if stack:
            stack[-1][1] += run.stdout.count(b'\n', stack[-1][2], match.start())
            stack[-1][2] = match.start()
        marker = LINE_MARKER.match(text)
        if marker:
            name = marker.group(2).decode(errors='replace')
            flags = marker.group(3).split()
            number = int(marker.group(1))
            if flags[:1] == [b'1']:
                stack.append([name, number, match.end() + 1])
            elif flags[:1] == [b'2']:
                stack.pop()
                if stack:
                    stack[-1][0:3] = [name, number, match.end() + 1]
            elif stack:
                stack[-1][0:3] = [name, number, match.end() + 1]
            else:
                stack.append([name, number, match.end() + 1])
            continue
        directive = DIRECTIVE.match(text)
        if directive and stack:
            directives.append((len(stack) - 1, stack[-1][0], stack[-1][1],
                               directive.group(3).decode(errors='replace')))
            # The output line after the directive is the source line after it.
            stack[-1][1] += 1
            stack[-1][2] = match.end() + 1
    if len(directives) != len(tree):
        return [], (f'{source}: the preprocessor printed {len(directives)} include lines but '
                    f'{len(tree)} included files; cannot pair them')
    events = []
    for (depth, includer, line, name), (tree_depth, resolved) in zip(directives, tree):
        if not resolved.endswith(name) or tree_depth != depth + 1:
            return [], (f'{source}: cannot pair the include of "{name}" in {includer}:{line} '
                        f'with {resolved} (depth {tree_depth})')
        events.append((os.path.normpath(os.path.join(directory, includer)), line,
                       os.path.normpath(os.path.join(directory, resolved))))
    return events, None


def front_end(unit):
    """The clang front end's own command behind a unit's driver command (clang -### prints it)
    and the place of the source in it; None when it cannot be read. One front end reads many
    sources in turn, each exactly as it would alone, which saves starting the compiler for each."""
    command, directory, source = unit
    probe = subprocess.run(command[:-1] + ['-###', source], cwd=directory, capture_output=True,
                           text=True)
    jobs = [line for line in probe.stderr.splitlines() if '"-cc1"' in line]
    if probe.returncode == 0 and len(jobs) == 1:
        words = shlex.split(jobs[0])
        if words.count(source) == 1:
            return words, words.index(source)
    return None


def includes_of(batch):
    """Preprocesses a batch of units that differ only in their source; returns (events, errors)."""
    front, units = batch
    directory = units[0][1]
    if front and len(units) > 1:
        words, at = front
        run = subprocess.run(words[:at] + [u[2] for u in units] + words[at + 1:], cwd=directory,
                             capture_output=True)
        if run.returncode == 0:
            events, error = parse(run, directory, ' '.join(u[2] for u in units))
            if error is None:
                return events, []
    # One by one, so that a failure names its file.
    events, errors = [], []
    for command, directory, source in units:
        found, error = parse(subprocess.run(command, cwd=directory, capture_output=True), directory, source)
        events += found
        errors += [error] if error else []
    return events, errors


def line_as_written(path, number, cache={}):
    if path not in cache:
        try:
            with open(path, encoding='utf-8', errors='replace') as f:
                cache[path] = f.read().split('\n')
        except OSError:
            cache[path] = []
    lines = cache[path]
    text = ''
    while 0 < number <= len(lines):
        text += lines[number - 1]
        if not text.endswith('\\'):
            break
        text = text[:-1]
        number += 1
    return ' '.join(text.split())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', required=True)
    parser.add_argument('--build', required=True)
    parser.add_argument('--jobs', type=int, default=os.cpu_count() or 1)
    parser.add_argument('--only', action='append', default=[])
    args = parser.parse_args()
    root = os.path.normpath(os.path.abspath(args.root))
    build = os.path.normpath(os.path.abspath(args.build))
    allowed, libraries = read_rules(sys.stdin)

    with open(os.path.join(build, 'compile_commands.json')) as f:
        entries = json.load(f)

    def project_path(path):
        """A file's path relative to the repository, or None for a file outside it."""
        if path.startswith(build + os.sep):
            relative = os.path.relpath(path, build)
            return relative[len('generated/'):] if relative.startswith('generated/') else relative
        if path.startswith(root + os.sep):
            return os.path.relpath(path, root)
        return None

    # The files to read: every file of the folders (or only those asked for).
    files = []
    for folder in sorted(allowed):
        for directory, subfolders, names in os.walk(os.path.join(root, folder)):
            subfolders.sort()
            files += [os.path.join(directory, n) for n in sorted(names)
                      if n.endswith(HEADER_SUFFIXES + SOURCE_SUFFIXES)]
    if args.only:
        wanted = {os.path.normpath(os.path.join(root, o)) for o in args.only}
        if wanted - set(files):
            sys.exit(f'layer check: not a file of the folders: {" ".join(sorted(wanted - set(files)))}')
        files = [f for f in files if f in wanted]
    commands = {}  # file -> [(words, directory, the file as the entry names it)]
    for entry in entries:
        path = os.path.normpath(os.path.join(entry['directory'], entry['file']))
        commands.setdefault(path, []).append((command_words(entry), entry['directory'], entry['file']))
    cxx = sorted(p for p in commands if not p.endswith('.c'))
    if not cxx:
        sys.exit(f'layer check: {build}/compile_commands.json holds no C++ file')

    def neighbour(path):
        """The command of a C++ file beside PATH, else in the nearest folder above it."""
        folder = os.path.dirname(path)
        while True:
            near = [p for p in cxx if os.path.dirname(p) == folder]
            if near:
                return commands[near[0]][0]
            if folder in (root, os.path.dirname(folder)):
                return commands[cxx[0]][0]
            folder = os.path.dirname(folder)

    def compiled_units(path):
        return [(preprocess_command(words, compiled, path, False), directory, path)
                for words, directory, compiled in commands.get(path, [])]

    def alone_unit(path):
        words, directory, compiled = neighbour(path)
        return (preprocess_command(words, compiled, path, True), directory, path)

    system_folders, cxx_library = {}, {}

    def standard_header(path, compiler):
        if compiler not in system_folders:
            system_folders[compiler], cxx_library[compiler] = compiler_folders(compiler)
        if path.startswith(cxx_library[compiler] + os.sep):
            return True
        return any(path.startswith(d + os.sep) and os.path.relpath(path, d) in C_STANDARD_HEADERS
                   for d in system_folders[compiler])

    failures, seen, reached = [], set(), set()
    headers = {}  # folder -> the headers of the libraries it links

    def judge(compiler, includer, line, resolved):
        """Adds to failures when INCLUDER's include on LINE of RESOLVED breaks a rule."""
        source = project_path(includer)
        if source is None or includer.startswith(build + os.sep):
            return
        folder = source.split(os.sep)[0]
        if folder not in allowed or (includer, line, resolved) in seen:
            return
        seen.add((includer, line, resolved))
        written = f'{source}:{line}: {line_as_written(includer, line)} -> '
        target = project_path(resolved)
        if target is not None:
            if target.startswith('platform/testing/'):
                if not source.startswith('platform/testing/'):
                    failures.append(f'{written}{target} (the fakes are for tests only)')
            elif target.split(os.sep)[0] not in allowed[folder]:
                failures.append(f'{written}{target} ({folder}/ links only: {" ".join(allowed[folder])})')
            return
        if standard_header(resolved, compiler):
            return
        links = libraries.get(folder, [])
        if folder not in headers:
            headers[folder] = package_headers([p for _, ps in links for p in ps])
        if resolved not in headers[folder]:
            failures.append(f'{written}{resolved} (neither a C or C++ standard header nor one of a '
                            f'library {folder}/ links: {" ".join(sorted({i for i, _ in links})) or "none"})')

    def read(units, pool):
        """Preprocesses the units in batches, one front end each, and judges their includes."""
        groups = {}
        for unit in units:
            groups.setdefault((tuple(unit[0][:-1]), unit[1]), []).append(unit)
        size = max(1, min(16, -(-len(units) // (2 * max(1, args.jobs)))))
        fronts = pool.map(lambda group: front_end(group[0]) if len(group) > 1 else None, groups.values())
        batches = [(front, group[i:i + size])
                   for front, group in zip(fronts, groups.values()) for i in range(0, len(group), size)]
        for (_, batch), (events, errors) in zip(batches, pool.map(includes_of, batches)):
            reached.update(unit[2] for unit in batch)
            failures.extend(errors)
            for includer, line, resolved in events:
                reached.add(resolved)
                judge(batch[0][0][0], includer, line, resolved)

    # Each file the build compiles is read as the compiler reads it, with each of its commands;
    # a header is read where those include it. A file none of them reaches (a header nothing
    # includes yet) is read alone, as a C++ file, with the command of a file beside it. A file
    # asked for with --only is read alone when the build does not compile it.
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        if args.only:
            read([u for f in files for u in compiled_units(f) or [alone_unit(f)]], pool)
        else:
            read([u for f in files for u in compiled_units(f)], pool)
            read([alone_unit(f) for f in files if f not in reached], pool)
    for failure in sorted(set(failures)):
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
