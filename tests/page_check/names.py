"""The names of the program's code that the prose gives, held to the code.

A backquoted text of the prose, on every page (a paragraph, list item,
table cell, heading or picture's text), is the program's code when it reads
as C++: names, numbers, and C++'s operators and brackets only; no two names
or numbers side by side unless a word of the language comes first
(`int first[rows][inner]`, not `print c` nor `chcp 949`); no command that
the pages run (`gdb`, `g++ -m32`); no path, package, option, setting,
printf conversion or dot (`build/`, `g++-multilib`, `-m32`, `LC_ALL=C`,
`%p`, `main.cpp`), but the `...` that leaves code out (`int *p = ...`); and
no output, which starts with a bracket (`[1, 7]`).  Such a text is held
when it shows C++'s syntax (`int (*a)[inner]`, `sizeof *c`, `std::free`),
or when it is one name that C++ code uses (`show_row`, `malloc`): main.cpp's
code, a `cpp` or `diff` block of the page, such a text of the page
(`sum = 58` for `sum`), or the C library.  A lone name that no such code
uses is some other kind of name (`debug`, `add_check`), and is left alone.

Each name of a held text is one that the code uses: main.cpp's code, its
comments and string literals aside, or a `cpp` or `diff` block of its
section, from heading to heading (the lines a diff keeps or adds: a task's
change shows new code).  C++'s own words (`int`, `new`, `delete`, `sizeof`)
are the language's, not the program's, and are never held.  That is how a
paragraph shows what the code does not do: in the language's words, around
the program's names (`int **a`, `new int[rows * cols]`, `delete[] p`).  A
library's name that the code does not use (`std::array`, `calloc`) stands
only in a section whose `cpp` or `diff` block shows it.  And an index that
computes (`c[(i * cols) + j]`) stands whole, spaces aside, in that code, as
main.cpp's comments must show it (tests/main_comments.py)."""

import os
import re

from .pages import Fault, uncommented

# C++'s keywords and the types it names, which no program defines.
KEYWORDS = set('''alignas alignof and asm auto bool break case catch char char16_t char32_t
class const const_cast constexpr continue decltype default delete do double dynamic_cast else
enum explicit export extern false float for friend goto if inline int long mutable namespace
new noexcept not nullptr operator or private protected public register reinterpret_cast return
short signed sizeof static static_assert static_cast struct switch template this throw true try
typedef typeid typename union unsigned using virtual void volatile wchar_t while'''.split())
# The C library's functions that a program like this one calls, and its
# macros: each is code wherever the prose names it.
C_LIBRARY = set('''abort atexit calloc errno exit fclose ferror fflush fopen fprintf fputs free
malloc memcpy memset perror printf putchar puts realloc strerror strlen'''.split())

TOKEN = re.compile(r'\s*(?:([A-Za-z_]\w*)|([0-9]\w*)|(::|->|\.\.\.|[-+*/%&|^!~=<>?,;(){}\[\]]))')


def tokens(text):
    """The C++ tokens of a text, as (name, number, operator), or None where
    it is not C++ alone."""
    out, at = [], 0
    text = text.rstrip()
    while at < len(text):
        m = TOKEN.match(text, at)
        if not m:
            return None
        out.append(m.groups())
        at = m.end()
    return out


def uncommented_code(text):
    """C++ code with its comments and string and character literals blanked."""
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'', ' ', text,
                  flags=re.S)


def code_names(text):
    """The names that C++ code uses, its comments and literals aside."""
    return set(re.findall(r'[A-Za-z_]\w*', uncommented_code(text)))


def block_code(block, kept_only):
    """A cpp or diff block's code, comments aside: for a diff with
    KEPT_ONLY, that of the lines it keeps or adds."""
    lines = uncommented(block)
    if block.lang == 'diff':
        lines = [x[1:] for x in lines if not x.startswith('@@') and
                 not (kept_only and x.startswith('-'))]
    return '\n'.join(lines)


# A name and its brackets: an index, which computes where they hold
# arithmetic (`c[(i * cols) + j]`, not `c[i][j]`).
INDEX = re.compile(r'[A-Za-z_]\w*(?:\[[^\]\n]*\])+')


# What the program's code does not hold: a name joined to another by - or
# /, or set with = unspaced (a package, a path, a variable of the shell's),
# a dot that touches a name (a file, a test, a recipe, ARG...), Markdown's
# ](; nor does it start with an option's - or /, the [ of the program's
# output, or the % of a printf conversion (%p).  A dot alone is no code
# either, but ... leaves code out (int *p = ...).
NOT_CODE = re.compile(r'[\w+][-/]\w|/\w|\w/|\w=\w|\w\.|\.\w|(?<!\.)\.(?!\.)|\]\(|'
                      r'^\s*[-/\[,%]')


def held(text, commands):
    """The tokens of a backquoted text that reads as C++, or None."""
    found = None if NOT_CODE.search(text) else tokens(text)
    if not found or not any(n for n, _, _ in found) or text.split()[0] in commands:
        return None
    for (a, x, _), (b, y, _) in zip(found, found[1:]):
        if (a or x) and (b or y) and a not in KEYWORDS:  # words, or a command: print c
            return None
    return found


def spans(page):
    """The backquoted texts of the page's prose, as (text, line): outside its
    code blocks and comments, a picture's text among them."""
    lines = re.sub(r'<!--.*?-->', lambda m: re.sub(r'[^\n]', ' ', m[0]), page.text,
                   flags=re.S).split('\n')
    for b in page.blocks:
        if b.kind == 'code':
            lines[b.line - 1:b.last] = [''] * (b.last - b.line + 1)
    text = '\n'.join(lines)
    for m in re.finditer(r'(?<!`)(`+)(?!`)((?:(?!\n\s*\n).)+?)(?<!`)\1(?!`)', text, flags=re.S):
        code = ' '.join(m[2].split('\n'))
        if code.startswith(' ') and code.endswith(' ') and code.strip():
            code = code[1:-1]
        yield code, text.count('\n', 0, m.start(2)) + 1


def name_faults(page, commands, main_cpp='main.cpp'):
    """Each name of the program's code that the page's prose gives and its
    code does not use, and each index that it computes and the code does not."""
    if not os.path.isfile(main_cpp):
        return
    with open(main_cpp, encoding='utf-8') as f:
        main = uncommented_code(f.read())
    code = code_names(main)
    blocks = [b for b in page.blocks if b.kind == 'code' and b.lang in ('cpp', 'diff')]
    said = [(text, line, held(text, commands)) for text, line in spans(page)]
    known = code | C_LIBRARY | {n for b in blocks for n in code_names(block_code(b, False))}
    known |= {n for _, _, found in said if found and len(found) > 1 for n, _, _ in found if n}
    starts = [s.line for s in page.sections[1:]] + [len(page.text.split('\n')) + 1]
    for text, line, found in said:
        if not found:
            continue
        names = [n for n, _, _ in found if n and n not in KEYWORDS]
        if not names or len(found) == 1 and names[0] not in known:
            continue
        start = max([1] + [s for s in starts if s <= line])
        end = min(s for s in starts if s > line)
        shown = '\n'.join(block_code(b, True) for b in blocks if start <= b.line < end)
        lacking = [n for n in dict.fromkeys(names) if n not in code | code_names(shown)]
        if lacking:
            yield Fault(f'{page.path}:{line}', f'it gives `{text}`, but neither main.cpp\'s '
                        'code (comments and strings aside) nor a cpp or diff block of its '
                        f'section uses {", ".join(lacking)}: say what the code does, or show '
                        'the code in the section')
        there = re.sub(r'\s+', '', main + shown)
        for index in INDEX.findall(text):
            if index.split('[')[0] not in KEYWORDS and re.search(r'[-+*/%]', index) and \
                    re.sub(r'\s+', '', index) not in there:
                yield Fault(f'{page.path}:{line}', f'it gives the index {index}, which neither '
                            'main.cpp\'s code nor a cpp or diff block of its section computes: '
                            'say what the code does')


def picture_word_faults(commands, script='pictures/make-pictures.cmake', main_cpp='main.cpp'):
    """Each name of the program's code that the pictures' words give, in
    their code spans, and main.cpp's code does not use: the pictures draw
    main.cpp as it is, so no block beside them shows other code."""
    if not (os.path.isfile(script) and os.path.isfile(main_cpp)):
        return
    with open(main_cpp, encoding='utf-8') as f:
        code = code_names(f.read())
    with open(script, encoding='utf-8') as f:
        lines = f.read().split('\n')
    for n, line in enumerate(lines, 1):
        if not re.match(r'\s*set\(T_\w+', line):
            continue
        for text in re.findall(r"<tspan class='code[^']*'>(.*?)</tspan>", line):
            found = held(text, commands)
            lacking = [x for x, _, _ in found or () if x and x not in KEYWORDS and x not in code]
            if lacking:
                yield Fault(f'{script}:{n}', f'its words give `{text}`, but main.cpp\'s code '
                            f'(comments and strings aside) does not use '
                            f'{", ".join(dict.fromkeys(lacking))}: say what the code does')
