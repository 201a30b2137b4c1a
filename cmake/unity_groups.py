#!/usr/bin/env python3
"""Splits each target's sources into unity batches in which no two sources define the same file-local
name (anonymous namespace or static at file scope) or leave the same macro defined: within one batch
those would be redefinitions. A source that does not exist yet (a generated one) is left alone.

Usage: unity_groups.py BATCH_SIZE IN OUT SOURCE_ROOT
IN: lines "target<TAB>source"; OUT: lines "target<TAB>source<TAB>group".
"""
import os
import re
import sys
import zlib

IDENT = r'[A-Za-z_]\w*'
QUALIFIERS = r'(?:(?:static|inline|constexpr|const|thread_local|extern|\[\[\w+\]\])\s+)*'
FUNCTION = re.compile(r'^(?:template\s*<.*>\s*)?' + QUALIFIERS + r'[\w:<>,\s\*&]+?[\s\*&](' + IDENT + r')\s*\(')
VARIABLE = re.compile(r'^' + QUALIFIERS + r'[\w:<>,\s\*&]+?[\s\*&](' + IDENT + r')\s*(?:=|\{|\[|;)')
TYPE = re.compile(r'^(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[\w+\]\]\s+)?(' + IDENT + r')\b')
ALIAS = re.compile(r'^using\s+(' + IDENT + r')\s*=')
DEFINE = re.compile(r'^\s*#\s*define\s+(' + IDENT + r')')
UNDEF = re.compile(r'^\s*#\s*undef\s+(' + IDENT + r')')
HOOKS = ('qHash', 'PrintTo', 'swap')
NOT_NAMES = {'if', 'for', 'while', 'switch', 'return', 'operator', 'sizeof', 'decltype', 'alignof',
             'static_assert', 'Q_DECLARE_METATYPE', 'Q_DECLARE_FLAGS', 'Q_OBJECT'}


def strip(text):
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'R"(\w*)\((?:.|\n)*?\)\1"', lambda m: '""' + '\n' * m.group(0).count('\n'), text)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(?:\\.|[^'\\\n])+'", "''", text)
    return text


USING = re.compile(r'^using\s+namespace\s+([\w:]+)\s*;')
# Namespaces whose names are no project's: a directive for them brings nothing a source defines.
FOREIGN = re.compile(r'^(::)?(std|Qt|testing)(::|$)')


def declarations(path, names_by_namespace):
    """Adds the names each named namespace of a header declares at its own level."""
    try:
        text = strip(open(path, encoding='utf-8', errors='replace').read())
    except OSError:
        return
    stack = []  # namespace name, or '' for another brace
    previous = ''
    for line in text.splitlines():
        s = line.strip()
        m = re.match(r'#\s*define\s+([A-Z][A-Z0-9_]*)\(', s)
        if m:
            names_by_namespace.setdefault('#macros', set()).add(m.group(1))
        if s.startswith('#'):
            continue
        if s and stack and stack[-1]:
            for rx in (TYPE, ALIAS, FUNCTION, VARIABLE):
                m = rx.match(s)
                if m and m.group(1) not in NOT_NAMES:
                    names_by_namespace.setdefault(stack[-1], set()).add(m.group(1))
                    break
        for i, ch in enumerate(line):
            if ch == '{':
                before = line[:i].strip() or previous
                m = re.search(r'\bnamespace\s+([\w:]+)\s*$', before)
                if m and not stack:
                    names_by_namespace.setdefault('::', set()).add(m.group(1).split('::')[0])
                stack.append(m.group(1).split('::')[-1] if m else '')
            elif ch == '}' and stack:
                stack.pop()
        if s:
            previous = s


def local_names(path):
    """The file-local names and the macros a source leaves defined, and the project namespaces it
    opens to the sources after it (using namespace at file scope)."""
    try:
        raw = open(path, encoding='utf-8', errors='replace').read()
    except OSError:
        return None
    names = set()
    macros = set()
    usings = set()
    invoked = set()
    declared = set()  # names a using-declaration brings to the sources after it
    for line in raw.splitlines():
        m = DEFINE.match(line)
        if m:
            macros.add(m.group(1))
        m = UNDEF.match(line)
        if m:
            macros.discard(m.group(1))
    stack = []  # one entry per open brace: 'anon', 'ns' or 'other'
    previous = ''
    for line in strip(raw).splitlines():
        s = line.strip()
        if s.startswith('#'):
            continue
        if s and all(k != 'other' for k in stack):
            anonymous = 'anon' in stack
            m = re.match(r'([A-Z][A-Z0-9_]*)\s*\(', s)
            if m:
                invoked.add(m.group(1))
            m = USING.match(s)
            if m and not FOREIGN.match(m.group(1)):
                usings.add(m.group(1).split('::')[-1])
            m = re.match(r'using\s+(?!namespace\b)[\w:]*::(' + IDENT + r')\s*;', s)
            if m:
                declared.add(m.group(1))
            if (anonymous or s.startswith('static ')) and not re.match(r'(using\s+)?namespace\b', s):
                for rx in (TYPE, ALIAS, FUNCTION, VARIABLE):
                    m = rx.match(s)
                    if m and m.group(1) not in NOT_NAMES:
                        names.add(m.group(1))
                        break
        for i, ch in enumerate(line):
            if ch == '{':
                before = line[:i].strip() or previous
                if re.search(r'\bnamespace$', before) or re.search(r'\bnamespace\s*$', before):
                    stack.append('anon')
                elif re.search(r'\bnamespace\s+[\w:]+\s*$', before) or re.search(r'extern\s*""\s*$', before):
                    stack.append('ns')
                else:
                    stack.append('other')
            elif ch == '}' and stack:
                stack.pop()
        if s:
            previous = s
    # A local overload of a function that other sources call unqualified with built-in types hides the
    # global one for the sources after it.
    calls = {h for h in HOOKS if re.search(r'\b' + h + r'\s*\(', raw)} | declared
    return names | {'#' + m for m in macros}, usings, calls, invoked


def main():
    size = max(int(sys.argv[1]), 1)
    root = sys.argv[4]
    targets = {}
    for line in open(sys.argv[2], encoding='utf-8'):
        line = line.rstrip('\n')
        if '\t' in line:
            target, source = line.split('\t', 1)
            targets.setdefault(target, []).append(source)
    names_by_namespace = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith('.') and not d.startswith('build')]
        for name in files:
            if name.endswith('.h'):
                declarations(os.path.join(folder, name), names_by_namespace)
    global_names = names_by_namespace.get('::', set())
    project_macros = names_by_namespace.get('#macros', set())
    cache = {}
    out = []
    for target, sources in targets.items():
        defines = {}
        exposes = {}
        for source in sorted(set(sources)):
            if source not in cache:
                cache[source] = local_names(source)
            if cache[source] is not None:
                # The project's macros used at file scope define the same names in each source.
                defines[source] = cache[source][0] | {'()' + m for m in cache[source][3] & project_macros}
                exposes[source] = set().union(cache[source][2], *[names_by_namespace.get(n, set()) for n in cache[source][1]])
        # A file-local name that is also a namespace of a header would be ambiguous once any source of the
        # batch has included that header: such a source is compiled alone.
        for source in [f for f in defines if defines[f] & global_names]:
            del defines[source]
        if not defines:
            continue
        # Sources sharing a name need a batch each, so there are at least as many batches as the most
        # widely shared name has sources, and some room is left. Each source goes to the batch its path
        # hashes to, or the next one with room and no clash: a new source moves few others, and every
        # checkout of the tree makes the same batches (their compiler cache entries are shared). A source
        # that opens a namespace clashes with the sources defining one of its names locally.
        count = {}
        for names in defines.values():
            for name in names:
                count[name] = count.get(name, 0) + 1
        wanted = max([-(-len(defines) * 5 // (size * 4))] + list(count.values()))
        groups = [[set(), set(), 0] for _ in range(wanted)]
        for source in sorted(defines, key=lambda f: os.path.relpath(f, root)):
            mine, opened = defines[source], exposes[source]
            start = zlib.crc32(os.path.relpath(source, root).encode()) % wanted
            for step in range(len(groups)):
                index = (start + step) % len(groups)
                g = groups[index]
                if g[2] < size and not (g[0] & mine) and not (g[0] & opened) and not (g[1] & mine):
                    break
            else:
                groups.append([set(), set(), 0])
                index = len(groups) - 1
            groups[index][0] |= mine
            groups[index][1] |= opened
            groups[index][2] += 1
            out.append(f'{target}\t{source}\t{target}_{index}')
    with open(sys.argv[3], 'w', encoding='utf-8') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
