"""The values that a learner's page gives of the program's run, held to
the run.

The rule: a value that the prose gives of the program's run is one that
the run of its section shows.  The run of a section (from heading to
heading) is what the recipes of its blocks made: a task's answer shows its
changed run, gdb's walk what gdb printed.  Where a recipe runs main.cpp
unchanged, and where a section's blocks make nothing, the plain run,
tests/expected.txt, counts too.  A section with a recipe that made nothing
here (for want of a tool, say) is left unchecked, as is every page under
-k, and a project without tests/expected.txt.  The prose is each
paragraph, list item, table row and picture's text, read whole, outside
its links' targets.  A value of a run is:

- a backquoted text that looks like output: numbers apart by spaces
  (`1 2 3`), a row or a column of a grid of numbers that the run prints;
  numbers in brackets (`[1, 7]`, `[0,0,3] 58`) or a name and its number
  (`sum = 58`), as a line of the run gives them; numbers in braces
  (`{58, 64, 139, 154}`), numbers that the run gives one after the other.
  The rule on lines named by their text leaves these to this one, which
  holds them to their section's run, not to any line anywhere;
- numbers in the prose that look like the same: in brackets, "[1, 7]"; in
  parentheses, three or more, "(1, 2, 3)"; rows apart by slashes,
  "1 2 3 / 4 5 6" or "58, 64 / 139, 154";
- a sum written out, "1×7 + 2×9 = 7 + 18 = 25": each side of each = comes
  to the same, each product a×b is a pair that the run multiplies (a line
  [a, b]), and what the sum comes to is a number of the run.  A sum that
  ends in a unit ("3 × 4 = 12 bytes") is held only to its =, and a product
  alone ("a 2 × 3 matrix") is no sum;
- a number of 13 or more, beyond the operands and the indices, in the
  prose of a section whose recipes made its run, and in a picture's text
  anywhere: a number of the run.  A number is no value of the run where it
  counts a unit (bytes, bits, digits, hex, lines; 바이트, 비트, 자리, 진수, 줄),
  is part of a word (64-bit, C4819, F5, 32비트), of a version (g++ 12.2, after
  a tool's name: gdb 13, Visual Studio 2026) or of a path, names a line or
  a column (line 127, 127번째 줄), or is memory filled with a byte, which
  only Windows shows.

Where the sections that show the run stop, so do the plain numbers: the
README's prose of code pages (949) and of versions is left alone.
"""

import difflib
import os
import re
from .comparing import made_by
from .pages import Fault
from .recipes import makes


INT = r'-?[0-9]+'
ROW = re.compile(rf'{INT}(?: +{INT})+')
BRACKETS = re.compile(rf'\[{INT}(?:, ?{INT})+\](?: {INT})?')
NAMED = re.compile(rf'[A-Za-z_]\w*(?:\[[0-9]+\])? = {INT}')
BRACES = re.compile(rf'\{{{INT}(?:, {INT})*\}}')
# What may follow a number of the prose: not a letter, a digit or a decimal
# point, but Korean's particles (58입니다).
AFTER = r'(?![A-Za-z0-9_]|\.[0-9])'
# In the prose: numbers in brackets, three or more in parentheses, and rows
# apart by slashes, each row's numbers apart by spaces or by commas.
PROSE_BRACKETS = re.compile(rf'(?<![\w\]])\[{INT}(?:, ?{INT})+\]')
PARENTHESES = re.compile(rf'\(({INT}(?:, {INT}){{2,}})\)')
PROSE_ROW = rf'{INT}(?: {INT})+|{INT}(?:, {INT})+'
SLASHED = re.compile(rf'(?<![\w.])(?:{PROSE_ROW})(?: / (?:{PROSE_ROW}))+{AFTER}')
# A sum written out: numbers and products joined by + or =.
TERM = r'[0-9]+(?: ?× ?[0-9]+)*'
SUM = re.compile(rf'(?<![\w.\[\]])(?:{TERM})(?: ?[+=] ?(?:{TERM}))+(?![\[\]]){AFTER}')
# A number of the prose, with what stands around it.
NUMBER = re.compile(rf'(?<![\w.\-/#:$@+\[])-?[0-9]+(?!-){AFTER}')
UNITS = ('bytes', 'byte', 'bits', 'bit', 'digits', 'digit', 'hex', 'KB', 'MB', 'lines',
         'ints', 'times', 'seconds', 'columns', 'rows', 'characters')
# Korean writes a unit after its number, as it does a particle (58입니다);
# 번째 makes an ordinal.
KOREAN_UNITS = ('바이트', '비트', '자리', '진수', '줄', '개', '번', '초')
# The words after which a number names something, or is a version.
NAMES = ('line', 'column', 'version', 'page', 'task', 'step', 'toolset', 'chcp', 'g++',
         'clang++', 'gdb', 'gcc', 'clang', 'cmake', 'studio', 'debian', 'ubuntu', 'wsl',
         'windows', 'qemu-user', 'c++', 'powershell', 'python', '버전', '페이지', '과제', '단계')
LEAST = 13  # the operands and indices of a run are smaller
FILL = re.compile(r'`0x[0-9A-Fa-f]{2}`')  # a byte named, whose filled memory only Windows shows


class Run:
    """What a run shows: its lines, its numbers in order, the rows and
    columns of its grids, and the pairs it multiplies."""

    def __init__(self, lines, whose):
        self.whose = whose
        self.lines = [' '.join(x.split()) for x in lines]
        # An address, and gdb's name for what it printed ($5), are no values.
        self.stream = [int(n) for x in self.lines for n in re.findall(
            INT, re.sub(r'\[[0-9a-f]{5,}\]|0x[0-9a-f]+|\$[0-9]+', ' ', x))]
        self.numbers = set(self.stream)
        self.rows = [tuple(int(n) for n in re.findall(INT, b[0])) for x in self.lines
                     for b in BRACES.finditer(x)]
        grid = []
        for x in self.lines + ['']:
            if ROW.fullmatch(x) or re.fullmatch(INT, x):
                row = tuple(int(n) for n in x.split())
                if grid and len(grid[-1]) != len(row):
                    self.grid(grid)
                    grid = []
                grid.append(row)
            else:
                self.grid(grid)
                grid = []
        self.pairs = {tuple(int(n) for n in m) for x in self.lines
                      for m in re.findall(rf'^\[({INT}), ?({INT})\]$', x)}

    def grid(self, rows):
        if rows:
            self.rows += rows + list(zip(*rows))

    def holds(self, numbers):
        """Whether the run gives NUMBERS one after the other."""
        n = len(numbers)
        return any(self.stream[i:i + n] == numbers for i in range(len(self.stream) - n + 1))

    def line_with(self, text):
        return any(re.search(rf'(?<!\S){re.escape(text)}(?!\S)', x) for x in self.lines)

    def like(self, text, among):
        near = difflib.get_close_matches(text, list(dict.fromkeys(among)), 3, 0.3)
        return f'; it shows {", ".join(near)}' if near else ''

    def rows_near(self, numbers):
        """The rows and columns of the run nearest NUMBERS, of its length."""
        rows = sorted({r for r in self.rows if len(r) == len(numbers)},
                      key=lambda r: (sum(abs(a - b) for a, b in zip(r, numbers)), r))
        return f'; it shows {", ".join(" ".join(map(str, r)) for r in rows[:3])}' \
            if rows else ''

    def near(self, number):
        big = sorted({n for n in self.numbers if abs(n) >= LEAST}, key=lambda n: abs(n - number))
        return f'; its numbers nearest it are {", ".join(map(str, sorted(big[:3])))}' \
            if big else ''


def output_like(text):
    """Whether a backquoted text looks like a value of a run: a row, numbers
    in brackets or in braces, or a name and its number."""
    return any(x.fullmatch(text.strip()) for x in (ROW, BRACKETS, NAMED, BRACES))


def transcript():
    if not os.path.isfile('tests/expected.txt'):
        return None
    with open('tests/expected.txt', 'rb') as f:
        return f.read().decode('cp949').split('\n')


def runs(page, jobs, plain, refused=()):
    """The run of each section (by its first line), as (Run, whether its
    recipes made it), or None where a recipe made nothing here, or was
    refused (REFUSED: the lines of their marks), which is said already."""
    starts = [s.line for s in page.sections]
    out = {max(s for s in starts if s <= line): None for line in refused}
    for job in jobs:
        if not makes(job.recipe):
            continue
        at = max(s for s in starts if s <= job.mark.line)
        try:
            made = made_by(job)[1] if job.copy else None
        except Fault:
            made = None
        if at in out and out[at] is None:
            continue
        if made is None:
            out[at] = None
            continue
        lines, names, unchanged = out.get(at, ([], [], False))
        out[at] = (lines + made, names + [f'what {job.recipe.name} made'],
                   unchanged or not job.change)
    return {at: None if x is None else (Run(x[0] + plain * x[2], ' and '.join(
        x[1] + ['tests/expected.txt'] * x[2])), True) for at, x in out.items()}


def prose_of(page):
    """Each paragraph, list item and table row, as (its first line, its
    text), without its links' targets."""
    lines = page.text.split('\n')
    for b in page.blocks:
        if b.kind == 'text':
            rows = [(b.line, b.text)]
        elif b.kind == 'table':
            rows = [(n, lines[n - 1]) for n in range(b.line, b.last + 1)
                    if not re.fullmatch(r'[\s|:-]*', lines[n - 1])]
        else:
            continue
        for line, text in rows:
            yield line, re.sub(r'\]\([^)\s]*\)', ']', text)


def pictures_of(prose):
    """Where the pictures' texts of PROSE stand, as ranges: from ![ to the
    bracket that closes it."""
    out = []
    for m in re.finditer(r'!\[', prose):
        depth = 0
        for end in range(m.end(), len(prose)):
            depth += {'[': 1, ']': -1}.get(prose[end], 0)
            if depth < 0:
                out.append(range(m.start(), end))
                break
    return out


def value_faults(page, jobs, refused=()):
    """The values that the page's prose gives of a run, and its section's
    run does not show; a section with a recipe REFUSED (the lines of its
    marks) is not judged."""
    plain = transcript()
    if plain is None:  # nothing says what the program prints
        return
    known = runs(page, jobs, plain, refused)
    starts = [s.line for s in page.sections]
    for line, text in prose_of(page):
        at = max(s for s in starts if s <= line)
        if at in known and known[at] is None:
            continue
        run, shown = known.get(at) or (Run(plain, 'tests/expected.txt'), False)
        for lines_down, value, why in faults_of(text, run, shown):
            yield Fault(f'{page.path}:{line + lines_down}', f'it gives {value} of the run, '
                        f'which the run of its section ({run.whose}) does not show{why}; mend '
                        'the prose, on both pages of its pair, or main.cpp')


def faults_of(text, run, shown):
    """(its line within TEXT, the value, what the run has instead) for each
    value of TEXT that RUN does not show; SHOWN: whether the section's
    recipes made the run, so that its plain numbers are held too (a
    picture's always are)."""
    for m in re.finditer(r'`([^`\n]+)`', text):
        code, why = m[1].strip(), None
        if ROW.fullmatch(code):
            row = tuple(int(n) for n in code.split())
            if row not in run.rows:
                why = run.rows_near(row)
        elif BRACKETS.fullmatch(code) or NAMED.fullmatch(code):
            if not run.line_with(code):
                why = run.like(code, run.lines)
        elif BRACES.fullmatch(code):
            if not run.holds([int(n) for n in re.findall(INT, code)]):
                why = run.like(code, [b[0] for x in run.lines for b in BRACES.finditer(x)] or [
                    '{' + ', '.join(map(str, r)) + '}' for r in run.rows])
        if why is not None:
            yield text.count('\n', 0, m.start()), f'`{code}`', why
    # Code is no prose; an escape in a picture's text is the character.
    prose = re.sub(r'\\([^\w\s])', r'\1', re.sub(r'`[^`\n]+`', ' ', text))
    pictures = pictures_of(prose)
    done = set()  # where a value was read, so that its numbers are not read again
    for m in PROSE_BRACKETS.finditer(prose):
        done.update(range(m.start(), m.end()))
        if not run.line_with(m[0]):
            yield prose.count('\n', 0, m.start()), m[0], run.like(m[0], run.lines)
    for m in [*PARENTHESES.finditer(prose), *SLASHED.finditer(prose)]:
        done.update(range(m.start(), m.end()))
        for row in (m[1] if m.re is PARENTHESES else m[0]).split(' / '):
            numbers = tuple(int(n) for n in re.findall(INT, row))
            if numbers not in run.rows:
                yield prose.count('\n', 0, m.start()), f'"{row}"', run.rows_near(numbers)
    for m in SUM.finditer(prose):
        done.update(range(m.start(), m.end()))
        for value, why in sum_faults(m, prose, run):
            yield prose.count('\n', 0, m.start()), value, why
    fills = FILL.search(text)
    for m in NUMBER.finditer(prose):
        if m.start() in done or abs(int(m[0])) < LEAST or not shown and not any(
                m.start() in p for p in pictures):
            continue
        if fills and len(m[0].lstrip('-')) >= 7 or not of_the_run(prose, m):
            continue
        if int(m[0]) not in run.numbers:
            yield prose.count('\n', 0, m.start()), m[0], run.near(int(m[0]))


def of_the_run(prose, m):
    """Whether the number M may be a value of a run: no unit after it, and
    no name or version before it."""
    after = prose[m.end():]
    if re.match(r'\s*(?:in\s+)?(?:' + '|'.join(UNITS) + r')\b', after, flags=re.I) or \
            re.match(r'\s?(?:' + '|'.join(KOREAN_UNITS) + ')', after):
        return False
    before = prose[:m.start()].split()
    return not before or before[-1].strip('(*"\'').lower() not in NAMES


def sum_faults(m, prose, run):
    """A sum written out: its sides, each the same; its products, pairs the
    run multiplies; and what it comes to, a number of the run, unless a unit
    follows it."""
    sides = [s.strip() for s in m[0].split('=')]
    values = []
    for side in sides:
        total = 0
        for term in side.split('+'):
            product = 1
            for n in term.split('×'):
                product *= int(n)
            total += product
        values.append(total)
    if len(set(values)) > 1:
        yield f'"{m[0]}"', f'; its sides come to {", ".join(map(str, values))}'
        return
    if not of_the_run(prose, m):
        return
    for a, b in re.findall(r'([0-9]+) ?× ?([0-9]+)', m[0]):
        if (int(a), int(b)) not in run.pairs:
            yield f'{a}×{b}', run.like(f'[{a}, {b}]', run.lines)
    if values[-1] not in run.numbers:
        yield f'"{m[0]}"', run.near(values[-1])
