#!/usr/bin/env python3
"""Lists the longest functions of the C++ sources under the folders given.

    scripts/function-lengths.py [--top N] [--limit L] [--exclude FOLDER]... FOLDER...

A function's length is the lines of its body, from the line of its opening brace to the line of
its closing brace. Free functions, member functions written inside or outside their class,
constructors (after their initialiser lists), operators and lambdas bound at namespace scope
all count; a lambda inside a function is part of that function. Prints the longest N functions
as `length  file:line  name`, and with --limit exits 1 naming every function longer than L
lines.

The scanner reads the sources itself (comments, literals and preprocessor lines blanked, then
braces matched), so it needs no build and takes well under a second for the tree.
"""

import argparse
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".h", ".hpp", ".cc", ".mm"}

# A raw string's delimiter is at most 16 characters and holds no parentheses, backslash or space.
TOKEN = re.compile(
    r'//[^\n]*'
    r'|/\*.*?\*/'
    r'|(?:u8|u|U|L)?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)"'
    r'|(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"'
    r"|(?<![0-9A-Za-z_])(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+'",
    re.S)

# A head opens a scope that may hold functions (a namespace, a class, an extern "C" block).
SCOPE_HEAD = re.compile(r'(^|[^\w])(namespace|class|struct|union|enum|extern)([^\w]|$)')
TEMPLATE_PREFIX = re.compile(r'^\s*template\s*<')
QUALIFIERS = re.compile(
    r'(\s*(const|volatile|noexcept|override|final|mutable|&&|&|try'
    r'|noexcept\s*\([^()]*\)|->\s*[^{;]+))*\s*$')
# A lambda's introducer, parameters and specifiers, just before its body (not an array's `[]`,
# which follows a name).
LAMBDA_HEAD = re.compile(
    r'(?:^|[^\w\]\)\s])\s*\[[^\[\]]*\]\s*(\((?:[^()]|\([^()]*\))*\))?'
    r'(\s*(mutable|constexpr|noexcept|->\s*[\w:<>&* ]+))*\s*$')
# `) : member(value), other{value}` before the body of a constructor.
INITIALISER_LIST = re.compile(r'\)\s*(noexcept\s*)?:(?!:)\s*[\w:<>, ]+[({].*[)}]\s*$', re.S)


def blank(text):
    """The text with comments, literals and preprocessor lines replaced by spaces, lines kept."""
    def keep_lines(match):
        return re.sub(r'[^\n]', ' ', match.group(0))
    text = TOKEN.sub(keep_lines, text)
    lines = text.split('\n')
    in_directive = False
    for i, line in enumerate(lines):
        if in_directive or line.lstrip().startswith('#'):
            in_directive = line.rstrip().endswith('\\')
            lines[i] = ''
    return '\n'.join(lines)


def strip_template(head):
    """The head without its leading `template <...>` clauses."""
    while TEMPLATE_PREFIX.match(head):
        start = head.index('<')
        depth = 0
        for i in range(start, len(head)):
            depth += {'<': 1, '>': -1}.get(head[i], 0)
            if depth == 0:
                head = head[i + 1:]
                break
        else:
            return head
    return head


def parameter_list_end(head):
    """Where the parameter list's `)` is in a function head, or -1 when the head opens no body."""
    match = INITIALISER_LIST.search(head)
    if match:
        return match.start()
    tail = QUALIFIERS.search(head)
    before = head[:tail.start()] if tail else head
    return len(before.rstrip()) - 1 if before.rstrip().endswith(')') else -1


def function_name(head, close):
    """The name before the parameter list that ends at `close`."""
    depth = 0
    for i in range(close, -1, -1):
        depth += {')': 1, '(': -1}.get(head[i], 0)
        if depth == 0:
            name = re.search(r'([~\w:<>]*operator\s*\S+?|[~\w:<>]+)\s*$', head[:i])
            return name.group(1) if name else '(lambda)'
    return '?'


def classify(head, in_data):
    """What a brace opens, from the text before it: (kind, name of the function or None)."""
    if LAMBDA_HEAD.search(head):
        return 'function', '(lambda)'
    if in_data:
        return 'data', None
    head = strip_template(head)
    close = parameter_list_end(head)
    if close >= 0:
        return 'function', function_name(head, close)
    if SCOPE_HEAD.search(head.split('(')[0]):
        return 'scope', None
    return 'data', None


def scan(text):
    """Yields (line, length, name) for each function of one file's text."""
    text = blank(text)
    # Each open brace: (kind, line, name); kinds: 'scope', 'function', 'inner', 'data'.
    stack = []
    head = ''
    line = 1
    for ch in text:
        if ch == '\n':
            line += 1
        inside = any(kind == 'function' for kind, _, _ in stack)
        if ch == '{':
            if inside:
                stack.append(('inner', line, None))
                continue
            kind, name = classify(head, in_data=any(k == 'data' for k, _, _ in stack))
            stack.append((kind, line, name))
            # A lambda is part of the declaration around it (a table, an initialiser list).
            lambda_or_data = kind == 'data' or name == '(lambda)'
            head = head + '{' if lambda_or_data else ''
        elif ch == '}':
            if not stack:
                continue
            kind, start, name = stack.pop()
            if kind == 'function':
                yield start, line - start + 1, name
                head = head + '}' if name == '(lambda)' else ''
            elif kind == 'scope':
                head = ''
            elif kind == 'data' and not inside:
                head += '}'
        elif not inside:
            if ch == ';':
                head = ''
            else:
                head += ch


def sources(folders, excluded):
    for folder in folders:
        for path in sorted(pathlib.Path(folder).rglob('*')):
            if path.suffix in SOURCE_SUFFIXES and path.is_file() and not any(
                    path.is_relative_to(e) for e in excluded):
                yield path


def main():
    parser = argparse.ArgumentParser(description='Lists the longest functions of C++ sources.')
    parser.add_argument('folders', nargs='+', type=pathlib.Path)
    parser.add_argument('--top', type=int, default=20, help='how many to list (default 20)')
    parser.add_argument('--limit', type=int, help='exit 1 when a function is longer than this')
    parser.add_argument('--exclude', action='append', default=[], type=pathlib.Path,
                        help='a folder to leave out (may repeat)')
    args = parser.parse_args()
    for folder in args.folders:
        if not folder.is_dir():
            parser.error(f'{folder}: no such folder')

    found = []
    for path in sources(args.folders, args.exclude):
        text = path.read_text(encoding='utf-8', errors='replace')
        found += [(length, f'{path}:{line}', name) for line, length, name in scan(text)]
    found.sort(key=lambda f: (-f[0], f[1]))

    for length, where, name in found[:args.top]:
        print(f'{length:5}  {where}  {name}')
    print(f'{len(found)} functions')
    if args.limit is None:
        return 0
    over = [f for f in found if f[0] > args.limit]
    for length, where, name in over:
        print(f'over {args.limit} lines: {where} {name} ({length} lines)', file=sys.stderr)
    return 1 if over else 0


if __name__ == '__main__':
    sys.exit(main())
