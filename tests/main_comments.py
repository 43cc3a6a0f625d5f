#!/usr/bin/env python3
"""Checks that main.cpp's comments say what its code does, where a compiler
cannot: the comment above each caption shows the caption's code page 949
bytes as text, and an index that a comment computes is the code's.  CI runs
it with the other static checks of main.cpp:

    python3 tests/main_comments.py main.cpp

It prints each fault, FAIL: main.cpp:LINE: why, and ends with status 1 when
there is one, 0 when there is none.
"""

import re
import sys


class Fault:
    def __init__(self, place, message, detail=''):
        self.place, self.message, self.detail = place, message, detail

    def __str__(self):
        return f'FAIL: {self.place}: {self.message}' + (f'\n{self.detail}' if self.detail else '')


def caption_faults(main_cpp, path='main.cpp'):
    """main.cpp's captions whose comment does not say what their bytes say:
    a caption is a string of code page 949 bytes, spelled as hex escapes, and
    the comment above it shows it as text, a conversion as <what it shows>,
    and perhaps a remark after a comma."""
    lines = main_cpp.split('\n')
    for n, line in enumerate(lines[1:], 2):
        if '\\x' not in line:
            continue
        first = re.match(r'[^"]*((?:"(?:[^"\\]|\\.)*"\s*\w*\s*)+)', line)
        if not first:
            continue
        caption = b''
        for literal, macro in re.findall(r'"((?:[^"\\]|\\.)*)"\s*(\w*)', first[1]):
            caption += bytes(literal, 'latin-1').decode('unicode_escape').encode('latin-1')
            caption += macro.encode()
        try:
            text = caption.decode('cp949').rstrip('\n')
        except UnicodeDecodeError as e:
            yield Fault(f'{path}:{n}', f'its caption is no code page 949 text ({e})')
            continue
        shown = '<[^<>]+>'.join(re.escape(part) for part in re.split(r'%[-+ #0-9.]*\w+', text))
        comment = re.fullmatch(r'\s*// ?(.*)', lines[n - 2])
        if not comment or not re.fullmatch(f'{shown}(?:, .*)?', comment[1]):
            yield Fault(f'{path}:{n}', 'the comment above this caption does not say what its '
                        'bytes say', f'the bytes say: {text}\nthe comment says: '
                        f'{comment[1] if comment else "(no comment)"}')


def comment_quote_faults(main_cpp, path='main.cpp'):
    """An index that a comment of main.cpp computes, c[(i * cols) + j], and
    the code does not: a comment that shows how the code finds an element
    quotes the code.  (An index without arithmetic may be a contrast the
    comment draws, int *a[inner], and is left alone.)"""
    lines = main_cpp.split('\n')
    code = re.sub(r'\s+', '', ''.join(re.sub(r'//.*', '', x) for x in lines))
    for n, line in enumerate(lines, 1):
        comment = line.partition('//')[2]
        for quoted in re.findall(r'[A-Za-z_]\w*(?:\[[^\]\n]*\])+', comment):
            if re.search(r'[-+*/%]', quoted) and re.sub(r'\s+', '', quoted) not in code:
                yield Fault(f'{path}:{n}', f'its comment shows {quoted}, which the code does not '
                            'compute: say what the code does')


def main(argv):
    if len(argv) != 1:
        print('usage: python3 tests/main_comments.py main.cpp', file=sys.stderr)
        return 2
    with open(argv[0], encoding='utf-8') as f:
        text = f.read()
    faults = [*caption_faults(text, argv[0]), *comment_quote_faults(text, argv[0])]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
