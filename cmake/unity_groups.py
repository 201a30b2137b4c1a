#!/usr/bin/env python3
"""Splits each target's sources into unity batches in which no two sources define the same file-local
name (anonymous namespace or static at file scope) or leave the same macro defined: within one batch
those would be redefinitions. A source that does not exist yet (a generated one) is left alone.

Usage: unity_groups.py BATCH_SIZE IN OUT
IN: lines "target<TAB>source"; OUT: lines "target<TAB>source<TAB>group".
"""
import re
import sys

IDENT = r'[A-Za-z_]\w*'
QUALIFIERS = r'(?:(?:static|inline|constexpr|const|thread_local|extern|\[\[\w+\]\])\s+)*'
FUNCTION = re.compile(r'^(?:template\s*<.*>\s*)?' + QUALIFIERS + r'[\w:<>,\s\*&]+?[\s\*&](' + IDENT + r')\s*\(')
VARIABLE = re.compile(r'^' + QUALIFIERS + r'[\w:<>,\s\*&]+?[\s\*&](' + IDENT + r')\s*(?:=|\{|\[|;)')
TYPE = re.compile(r'^(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[\w+\]\]\s+)?(' + IDENT + r')\b')
ALIAS = re.compile(r'^using\s+(' + IDENT + r')\s*=')
DEFINE = re.compile(r'^\s*#\s*define\s+(' + IDENT + r')')
UNDEF = re.compile(r'^\s*#\s*undef\s+(' + IDENT + r')')
NOT_NAMES = {'if', 'for', 'while', 'switch', 'return', 'operator', 'sizeof', 'decltype', 'alignof',
             'static_assert', 'Q_DECLARE_METATYPE', 'Q_DECLARE_FLAGS', 'Q_OBJECT'}


def strip(text):
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'R"(\w*)\((?:.|\n)*?\)\1"', lambda m: '""' + '\n' * m.group(0).count('\n'), text)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(?:\\.|[^'\\\n])+'", "''", text)
    return text


def local_names(path):
    """The file-local names and the macros a source leaves defined."""
    try:
        raw = open(path, encoding='utf-8', errors='replace').read()
    except OSError:
        return None
    names = set()
    macros = set()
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
            if anonymous or s.startswith('static '):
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
    return names | {'#' + m for m in macros}


def main():
    size = max(int(sys.argv[1]), 1)
    targets = {}
    for line in open(sys.argv[2], encoding='utf-8'):
        line = line.rstrip('\n')
        if '\t' in line:
            target, source = line.split('\t', 1)
            targets.setdefault(target, []).append(source)
    cache = {}
    out = []
    for target, sources in targets.items():
        files = {}
        for source in sorted(set(sources)):
            if source not in cache:
                cache[source] = local_names(source)
            if cache[source] is not None:
                files[source] = cache[source]
        if not files:
            continue
        # Sources sharing a name need a batch each, so there are at least as many batches as the most
        # widely shared name has sources; the sources with the most shared names are placed first.
        count = {}
        for names in files.values():
            for name in names:
                count[name] = count.get(name, 0) + 1
        wanted = max([-(-len(files) // size)] + list(count.values()))
        groups = [[set(), 0] for _ in range(wanted)]
        order = sorted(files, key=lambda f: (-sum(count[n] - 1 for n in files[f]), f))
        for source in order:
            names = files[source]
            fitting = [i for i, g in enumerate(groups) if not (g[0] & names)]
            open_groups = [i for i in fitting if groups[i][1] < size]
            if not open_groups:
                groups.append([set(), 0])
                open_groups = [len(groups) - 1]
            index = min(open_groups, key=lambda i: (groups[i][1], i))
            groups[index][0] |= names
            groups[index][1] += 1
            out.append(f'{target}\t{source}\t{target}_{index}')
    with open(sys.argv[3], 'w', encoding='utf-8') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
