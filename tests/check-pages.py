#!/usr/bin/env python3
"""Runs every command that the learners' pages give, and checks what they show
of the program against what it does.  tests/check-pages.sh starts it, once it
has found the tools; --help says how, and --self-test runs its own tests
(tests/check-pages-test.py).

The pages are read as pandoc reads GitHub's Markdown.  Each page's sh blocks
run in order in a fresh copy of the project, and must succeed and leave git
status clean.  A block, table or paragraph that shows the program stands after
a recipe in README.md, an HTML comment that the rendered page hides, one key a
line.  README.ko.md writes only <!-- check: NAME --> before its own block, and
the recipe runs there with that page's blocks.  A recipe of the pages:

    <!-- check: task4
    diff:
    -    std::free(p);
    run: block task4.commands
    status: 1
    contains: LeakSanitizer: detected memory leaks
    compare: some, g++ 12
    -->

  diff:      a change to main.cpp, in the lines after it, as in a unified diff
             (@@ between runs that stand apart; each run but its + lines stands
             once in main.cpp); diff: NAME takes NAME's change, or the diff
             block after NAME's comment (task6.array).  Several add up.
  build:     PRESET [ARG...]: cmake's configure and build in the changed copy;
             without run:, what the build said is what is made (task6.clang).
  run:       a command, run by bash -o pipefail in the changed copy (a line
             that ends in \\ goes on); what it prints on both streams is made.
             run: block NAME is the page's block after NAME's comment (after
             this recipe's, where NAME is left out): a bash block runs with the
             change made (task5); an sh block gives what the page's own run of
             it printed, and takes no change (sample).
  status:    the exit status, N or fails; 0 unless said.
  contains:  a regular expression that some line made matches; repeatable.
  against:   NAME: compare with the block after NAME's comment (task5.qemu).
  compare:   HOW [, digits] [, TOOL VERSION], HOW one of:
             same  the block is what is made; a table's rows are the lines
                   made, each row's first cell the start of its line (captions)
             some  each run of the block's lines stands together in what is
                   made, in order; a line "..." stands between runs (task2.gcc)
             in    each line made is a line of the block, or a backquoted text
                   of the paragraph (fail.disk, task5.qemu)
             Use same for a whole run, some for the part the lesson needs, in
             where what is made is part of what the page shows.  Masks hide
             addresses and process ids, but keep which addresses are equal and
             how far apart (<1>, <1>+0xc), and with digits how many digits each
             has (<1:8>).  Where this machine's TOOL (g++, clang++, gdb) is of
             another major VERSION, only main.cpp's line numbers are compared.

Several recipes may stand before one block, and a comment without keys only
names its block.  A recipe names the smallest block that shows what it makes
(an item, not the list).  A cpp block after a recipe with a diff shows lines
it adds.  A bash block (what a learner types) is run by a recipe; a 32-bit
program it starts runs under qemu-i386 where the machine cannot run one
(tests/run32.cpp).  Both pages show the same diff, cpp, sh, bash and bat
blocks, comments aside, in order.  pandoc shows each picture as a picture, and
each number its text gives is one it draws.

What cannot be read stops the check before anything is made.  Each change and
build is made once, side by side.  --update rewrites each block compared as
same or some, keeping each line whose masked form is unchanged.  Status: 0 when
all passed, 1 when something failed, 2 when the check itself broke.
"""

import argparse
import concurrent.futures
import difflib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import traceback
from dataclasses import dataclass, field

HOME = 'README.md'  # the page that holds the recipes
PAGES = ('README.md', 'README.ko.md')
TOOLS = ('g++', 'clang++', 'gdb')
SHARED = ('diff', 'cpp', 'sh', 'bash', 'bat')  # the code both pages show alike
TIMEOUT = 600  # a command of a page's that runs this long has hung
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAME = r'[A-Za-z0-9._-]+'

class Fault(Exception):
    """What is wrong: where (page:line), what, and what shows it."""

    def __init__(self, place, message, detail=''):
        super().__init__(f'{place}: {message}')
        self.place, self.message, self.detail = place, message, detail

class Report:
    """What the check says; each fault is said once."""

    def __init__(self, out):
        self.out, self.faults = out, []

    def say(self, text):
        print(text, file=self.out)

    def add(self, fault):
        if all((f.place, f.message) != (fault.place, fault.message) for f in self.faults):
            self.faults.append(fault)
            self.say(f'FAIL: {fault.place}: {fault.message}')
            if fault.detail:
                self.say(fault.detail)

# --- Reading a page ----------------------------------------------------------

@dataclass
class Block:
    kind: str  # code, table, text (a paragraph), list (a list or quotation), other
    line: int  # its first line in the page, and its last
    last: int
    lang: str = ''
    text: str = ''
    codes: list = field(default_factory=list)  # the backquoted texts in it
    cells: list = field(default_factory=list)  # a table's first cells

    def lines(self):
        return self.text.split('\n')

@dataclass
class Mark:
    """A <!-- check: NAME --> comment, and the block after it."""
    name: str
    line: int
    body: list  # the recipe's lines, or None where the comment only names
    block: Block = None
    first: str = ''  # the first of the recipes that stand before that block

@dataclass
class Page:
    path: str
    marks: dict  # NAME -> Mark, in the page's order
    blocks: list
    images: list  # (line, source, text) of each picture pandoc shows
    pictures: int  # how many the page's text holds

MARK = re.compile(rf'<!-- check: ({NAME})[ \t]*(-->)?[ \t]*$')

def lines_of(attr, where=None):
    """The first and last line that an element's data-pos attribute gives."""
    pos = [v for k, v in attr[2] if k == 'data-pos']
    if not pos:
        return where
    ranges = re.findall(r'(\d+):\d+-(\d+):(\d+)', pos[-1])  # the last is its own
    end, column = int(ranges[-1][1]), int(ranges[-1][2])
    return int(ranges[0][0]), end - 1 if column == 1 else end

def text_of(x):
    """The text of inline elements, backquoted code included."""
    if isinstance(x, list):
        return ''.join(text_of(i) for i in x)
    t, c = x['t'], x.get('c')
    if t in ('Space', 'SoftBreak', 'LineBreak'):
        return ' '
    if t in ('Str', 'Code', 'Math', 'RawInline'):
        return c if t == 'Str' else c[-1]
    if t in ('Span', 'Link', 'Image', 'Quoted', 'Cite'):
        return text_of(c[1])
    return text_of(c) if isinstance(c, list) else ''

def find(x, kind):
    """Every element of the kind within x."""
    if isinstance(x, list):
        for i in x:
            yield from find(i, kind)
    elif isinstance(x, dict):
        if x.get('t') == kind:
            yield x
        yield from find(x.get('c'), kind)

def pandoc(dialect, path):
    return json.loads(subprocess.run(['pandoc', '-f', dialect, '--preserve-tabs', '-t', 'json',
                                      path], check=True, capture_output=True).stdout)['blocks']

def flatten(blocks, where):
    """The page's blocks in order, as (Block or raw HTML, line): a list or a
    quotation comes whole, then the blocks inside it one by one."""
    for b in blocks:
        t, c = b['t'], b.get('c')
        codes = [x['c'][1] for x in find(c, 'Code')]
        if t == 'Div':  # sourcepos wraps each block that takes no attributes
            yield from flatten(c[1], lines_of(c[0], where))
        elif t in ('BulletList', 'OrderedList', 'BlockQuote'):
            yield Block('list', *where, codes=codes), where[0]
            for item in c[1] if t == 'OrderedList' else [c] if t == 'BlockQuote' else c:
                yield from flatten(item, where)
        elif t == 'CodeBlock':
            first, last = lines_of(c[0], where)
            yield Block('code', first, last, c[0][1][0] if c[0][1] else '', c[1]), first
        elif t == 'Table':
            first, last = lines_of(c[0], where)
            cells = [text_of(row[1][0][4]).strip() for body in c[4] for row in body[3]]
            yield Block('table', first, last, cells=cells), first
        elif t in ('Para', 'Plain'):
            yield Block('text', *where, codes=codes), where[0]
        elif t == 'RawBlock' and c[0] == 'html' and c[1].startswith('<!-- check:'):
            yield c[1], where[0]
        else:
            yield Block('other', *where), where[0]

def read_page(path, report):
    """The page's blocks, recipes and pictures, as GitHub's Markdown shows them."""
    if not os.path.isfile(path):
        raise Fault(path, 'there is no such page')
    tree = pandoc('gfm+sourcepos', path)
    marks, blocks, pending = {}, [], []
    for item, line in flatten(tree, (1, 1)):
        if isinstance(item, Block):
            blocks.append(item)
            for mark in pending:
                mark.block, mark.first = item, pending[0].name
            pending = []
            continue
        lines = item.rstrip('\n').split('\n')
        m = MARK.match(lines[0])
        if not m or bool(m[2]) != (len(lines) == 1) or not m[2] and lines[-1].strip() != '-->':
            report.add(Fault(f'{path}:{line}', 'cannot read this recipe: it is "<!-- check: '
                             'NAME -->", or the same without "-->", its keys, and "-->" on a '
                             'line of its own'))
        elif m[1] in marks:
            report.add(Fault(f'{path}:{line}', f'a second recipe named {m[1]} (the first is '
                             f'at line {marks[m[1]].line})'))
        else:
            marks[m[1]] = Mark(m[1], line, None if m[2] else lines[1:-1])
            pending.append(marks[m[1]])
    for mark in pending:
        report.add(Fault(f'{path}:{mark.line}', f'the recipe {mark.name} stands before no '
                         'block'))
        del marks[mark.name]
    images = [(lines_of(i['c'][0], (0,))[0], i['c'][2][0], text_of(i['c'][1]))
              for i in find(tree, 'Image')]
    with open(path, encoding='utf-8') as f:
        return Page(path, marks, blocks, images, f.read().count('!['))

# --- Reading the recipes -----------------------------------------------------

@dataclass
class Recipe:
    name: str
    line: int
    diffs: list = field(default_factory=list)  # a recipe's NAME, or runs of lines
    build: list = None  # the preset and its arguments
    run: str = None
    block: str = None  # run: block NAME
    status: object = 0  # a number, or 'fails'
    contains: list = field(default_factory=list)
    against: str = None
    how: str = None
    digits: bool = False
    tool: str = None
    version: str = None
    faults: list = field(default_factory=list)

    def names(self):
        """The recipes this one takes something from."""
        return [d for d in self.diffs if isinstance(d, str)] + \
            [n for n in (self.block, self.against) if n and n != self.name]

def set_run(r, m):
    if m[0].startswith('block') and re.fullmatch(rf'block([ \t]+{NAME})?', m[0]):
        r.block = m[0][5:].strip() or r.name
    else:
        r.run = m[0]

# Each key: what its value must be, said as a pattern and in words, and what
# it sets.  A key that is not REPEATED stands once.
KEYS = {
    'diff': (rf'({NAME})?', 'a recipe\'s name, or nothing and the diff\'s lines after it',
             lambda r, m: r.diffs.append(m[1] or [])),
    'build': (r'\S.*', 'a preset and its arguments', lambda r, m: setattr(
        r, 'build', shlex.split(m[0]))),
    'run': (r'.+', 'a command, or block and perhaps a name', set_run),
    'status': (r'fails|1?[0-9]{1,2}|2[0-4][0-9]|25[0-5]', 'a number from 0 to 255, or fails',
               lambda r, m: setattr(r, 'status', m[0] if m[0] == 'fails' else int(m[0]))),
    'contains': (r'.+', 'a regular expression', lambda r, m: r.contains.append(m[0])),
    'against': (NAME, 'a recipe\'s name', lambda r, m: setattr(r, 'against', m[0])),
    'compare': (r'(same|some|in)(,[ \t]*digits)?(?:,[ \t]*(g\+\+|clang\+\+|gdb)[ \t]+([0-9]+))?',
                'same, some or in, then perhaps ", digits", then perhaps ", TOOL VERSION" '
                f'({", ".join(TOOLS)})',
                lambda r, m: setattr(r, 'how', m[1]) or setattr(r, 'digits', bool(m[2])) or
                setattr(r, 'tool', m[3]) or setattr(r, 'version', m[4]))}
REPEATED = ('diff', 'contains')

def read_recipe(mark, presets):
    """The recipe's keys, each value checked on its own; what cannot be read
    goes to the recipe's faults."""
    r, given, key = Recipe(mark.name, mark.line), {}, None
    for n, line in enumerate(mark.body, mark.line + 1):
        place = f'{HOME}:{n}'
        try:
            if key == 'run' and r.run and r.run.endswith('\\'):
                r.run += '\n' + line
            elif key == 'diff' and isinstance(r.diffs[-1], list) and \
                    (line[:1] in ('-', '+', ' ') or line.startswith('@@')):
                r.diffs[-1].append(line)
            else:
                m = re.fullmatch(r'([a-z]+):[ \t]*(.*?)[ \t]*', line)
                if not m:
                    raise Fault(place, f'cannot read "{line}": a key is a word and a colon, '
                                'and a diff\'s lines follow diff:')
                key, value = m.groups()
                pattern, what, sets = KEYS.get(key, (None,) * 3)
                if not pattern:
                    raise Fault(place, f'no key {key}: ({", ".join(KEYS)})')
                if key in given and key not in REPEATED:
                    raise Fault(place, f'{key}: is given twice (at line {given[key]} too)')
                given[key] = n
                m = re.fullmatch(pattern, value)
                if not m:
                    raise Fault(place, f'{key}: is {what}, not "{value}"')
                if key == 'build' and value.split()[0] not in presets:
                    raise Fault(place, f'build: {value}: no preset of CMakePresets.json is '
                                f'named so ({", ".join(sorted(presets))})')
                if key == 'contains':
                    try:
                        re.compile(value)
                    except re.error as e:
                        raise Fault(place, f'contains: {value} is no regular expression '
                                    f'({e})') from None
                sets(r, m)
                if key == 'diff' and not m[1]:
                    r.diffs[-1].append(n + 1)  # where its lines begin, then the lines
        except Fault as e:
            key = None
            r.faults.append(Fault(e.place, f'recipe {r.name}: {e.message}', e.detail))
    for i, d in enumerate(r.diffs):
        if isinstance(d, list):
            try:
                r.diffs[i] = hunks(d[1:], f'{HOME}:{d[0]}')
            except Fault as e:
                r.faults.append(Fault(e.place, f'recipe {r.name}: {e.message}', e.detail))
    contradict = [
        (r.against and not r.how, 'against: names what to compare with, but there is no '
         'compare:'),
        ((r.how or r.contains or r.status != 0) and not (r.run or r.block or r.build),
         'status:, contains: and compare: judge what is made, but it makes nothing (no run: '
         'or build:)')]
    r.faults += [Fault(f'{HOME}:{r.line}', f'recipe {r.name}: {m}') for bad, m in contradict
                 if bad]
    return r

def read_recipes(home, presets):
    """README.md's recipes, with every name they give checked."""
    recipes = {m.name: read_recipe(m, presets) if m.body is not None else Recipe(m.name, m.line)
               for m in home.marks.values()}
    for r in recipes.values():
        r.faults += [Fault(f'{HOME}:{r.line}', f'recipe {r.name} names {name}, which is no '
                           f'recipe of {HOME}') for name in r.names() if name not in recipes]
        loop = cycle(r.name, recipes, ())
        if loop and loop[0] == r.name:
            r.faults.append(Fault(f'{HOME}:{r.line}', f'recipe {r.name} names itself: '
                                  + ' -> '.join(loop)))
    return recipes

def cycle(name, recipes, path):
    """The names through which NAME's diffs lead back to one of them, or None."""
    if name in path:
        return path[path.index(name):] + (name,)
    for d in [d for d in recipes[name].diffs if isinstance(d, str) and d in recipes]:
        loop = cycle(d, recipes, path + (name,))
        if loop:
            return loop
    return None

def needs(name, recipes):
    """NAME and the recipes it takes something from, through others."""
    out, todo = [], [name]
    while todo:
        n = todo.pop()
        if n in recipes and n not in out:
            out.append(n)
            todo += recipes[n].names()
    return out

# --- Changing main.cpp -------------------------------------------------------

def hunks(lines, place):
    """A diff's runs of lines, split at @@, as (place, lines)."""
    out = [(place, h.split('\n')) for h in re.split(r'(?m)\n?^@@.*$\n?', '\n'.join(lines)) if h]
    if not out:
        raise Fault(place, 'diff: has no lines after it')
    for _, h in out:
        if not any(l[:1] in ('-', ' ', '') for l in h):
            raise Fault(place, 'a run of this diff has only + lines, so nothing in main.cpp '
                        'says where they go; give it a line of context', '\n'.join(h))
    return out

def change_of(r, page, recipes):
    """The runs of lines that recipe R changes on PAGE, those it takes first."""
    block = page.marks[r.name].block
    if not r.diffs:
        return hunks(block.lines(), f'{page.path}:{block.line}') if block.lang == 'diff' else []
    out = []
    for d in r.diffs:
        taken = change_of(recipes[d], page, recipes) if isinstance(d, str) else d
        if not taken:
            raise Fault(f'{HOME}:{r.line}', f'recipe {r.name}: diff: {d} names a recipe that '
                        'makes no change')
        out += taken
    return out

def apply(text, change):
    """TEXT with the change made; each run must stand once in TEXT."""
    for place, h in change:
        old = ''.join(l[1:] + '\n' for l in h if l[:1] in ('-', ' ', ''))
        new = ''.join(l[1:] + '\n' for l in h if l[:1] in ('+', ' ', ''))
        found = [m.start() for m in re.finditer('^' + re.escape(old), text, re.M)]
        if len(found) > 1:
            at = ', '.join(str(text.count('\n', 0, i) + 1) for i in found)
            raise Fault(place, f'this diff: these lines stand {len(found)} times in main.cpp '
                        f'(at lines {at}, once the diffs before them are made); give them a '
                        'line of context that tells them apart', '\n'.join(h))
        if not found:
            detail = '\n'.join(h)
            lacking = next((l[1:] for l in h if l[:1] in ('-', ' ') and
                            l[1:] + '\n' not in text.splitlines(True)), None)
            if lacking is not None:
                holds = [f'main.cpp:{n}:{x}' for n, x in enumerate(text.split('\n'), 1)
                         if lacking.strip() and lacking.strip() in x]
                detail += f'\nmain.cpp has no line "{lacking}"' + (
                    '; these hold its words:\n' + '\n'.join(holds) if holds else '')
            raise Fault(place, 'this diff: main.cpp does not hold these lines together; mend '
                        'the diff, or main.cpp', detail)
        text = text[:found[0]] + new + text[found[0] + len(old):]
    return text

# --- Planning: what each recipe makes on each page ---------------------------

@dataclass
class Job:
    page: Page
    mark: Mark
    recipe: Recipe
    change: list = field(default_factory=list)
    text: str = None  # main.cpp as the change makes it
    command: str = None  # what it runs in its copy
    sh: Block = None  # or the sh block whose output it takes
    target: Block = None  # what it is compared with
    copy: object = None  # the Copy that makes it

    @property
    def where(self):
        where = f'{self.page.path}:{self.mark.line}: {self.mark.name}'
        return where if self.mark.first == self.mark.name else \
            f'{where} (beside {self.mark.first})'

def job_of(page, mark, recipes, main_cpp):
    """What MARK's recipe makes on PAGE, every block it uses checked."""
    place = f'{page.path}:{mark.line}'
    r = recipes.get(mark.name)

    def refuse(message):
        raise Fault(place, message)

    def block_of(name, key):
        if name not in page.marks:
            refuse(f'recipe {r.name}: {key} {name}, but this page has no <!-- check: {name} -->')
        return page.marks[name].block
    if r is None:
        refuse(f'{HOME} has no recipe {mark.name}')
    if page.path != HOME and mark.body is not None:
        refuse(f'{mark.name} holds keys, but a recipe is written once, in {HOME}; here write '
               f'only <!-- check: {mark.name} -->')
    if mark.block.kind == 'list':
        refuse(f'recipe {r.name} stands before a whole list or quotation; put it in the item '
               'that shows what it makes')
    job = Job(page, mark, r, change_of(r, page, recipes))
    job.text = apply(main_cpp, job.change)
    if r.block:
        b = block_of(r.block, 'run: block')
        if b.lang not in ('sh', 'bash'):
            refuse(f'recipe {r.name}: run: block {r.block} names no sh or bash block')
        if b.lang == 'sh' and (job.change or r.build):
            refuse(f'recipe {r.name}: run: block {r.block} names an sh block, which runs '
                   'unchanged in the page\'s run, so it takes no diff: or build:')
        job.sh, job.command = (b, None) if b.lang == 'sh' else (None, b.text)
    job.command = job.command or r.run
    if r.how:
        job.target = block_of(r.against, 'against:') if r.against else mark.block
        kinds = {'same': ('code', 'table'), 'some': ('code',), 'in': ('code', 'text')}[r.how]
        if job.target.kind not in kinds:
            refuse(f'recipe {r.name}: compare: {r.how} compares a {" or ".join(kinds)} block, '
                   f'and the {job.target.kind} block at line {job.target.line} is not one')
    return job

def plan(pages, recipes, main_cpp, chosen, report):
    """The jobs of the recipes CHOSEN, on each page."""
    jobs = []
    for page in pages:
        for mark in page.marks.values():
            if mark.name in recipes and (mark.name not in chosen or any(
                    recipes[n].faults for n in needs(mark.name, recipes))):
                continue  # not asked for, or what is wrong with it is said already
            try:
                jobs.append(job_of(page, mark, recipes, main_cpp))
            except Fault as e:
                report.add(e)
    return jobs

def page_faults(pages, recipes, jobs):
    """What is wrong with the pages as a whole: a recipe a page does not name,
    a bash block no recipe runs, and code that the two pages show differently."""
    for page in pages:
        lacking = [n for n in recipes if n not in page.marks]
        if lacking:
            yield Fault(page.path, f'it names no block for these recipes of {HOME}: '
                        f'{", ".join(lacking)}; name its block <!-- check: NAME --> as {HOME} '
                        'does')
        run = {j.command for j in jobs if j.page is page} | {
            page.marks[r.block].block.text for r in recipes.values() if r.block in page.marks}
        for b in page.blocks:
            if b.lang == 'bash' and b.text not in run:
                yield Fault(f'{page.path}:{b.line}', 'no recipe runs this bash block; give it '
                            'one')
    shown = [[b for b in p.blocks if b.lang in SHARED] for p in pages]
    for a, b in zip(*shown) if len(shown) == 2 else ():
        if (a.lang, uncommented(a)) != (b.lang, uncommented(b)):
            diff = difflib.unified_diff(uncommented(a), uncommented(b), lineterm='', n=1)
            yield Fault(f'{pages[1].path}:{b.line}', f'this {b.lang} block is not the '
                        f'{a.lang} block of {pages[0].path}:{a.line}, comments aside; show the '
                        'same code on both pages', '\n'.join(list(diff)[2:]))
            return
    if len(shown) == 2 and len(shown[0]) != len(shown[1]):
        n = min(map(len, shown))
        page, more = max(zip(pages, shown), key=lambda x: len(x[1]))
        yield Fault(f'{page.path}:{more[n].line}', 'the other page shows no code block here; '
                    'show the same code on both pages')

def uncommented(block):
    """A code block's lines without its comments."""
    comment = {'cpp': r'\s*//.*', 'diff': r'\s*//.*', 'bat': r'^\s*(rem|::)\b.*'}.get(
        block.lang, r'^\s*#.*|\s+#\s.*')
    lines = [re.sub(comment + '$', '', l, flags=re.I).rstrip() for l in block.lines()]
    return [l for l in lines if l.strip() not in ('', '-', '+')]

# --- Making ------------------------------------------------------------------

def run(command, cwd, preload=None):
    """Status and what COMMAND printed on both streams."""
    e = dict(os.environ)
    # The pages show what a UTF-8 terminal shows (g++'s quotation marks among
    # it), and the tools must read a folder's Hangul in any locale.
    e['LC_ALL'] = 'C.UTF-8'
    # Builds made here say the compiler's words between make's lines alone.
    e['CMAKE_GENERATOR'] = 'Unix Makefiles'
    if preload:  # by its name alone, as a folder's spaces would split LD_PRELOAD
        e['LD_PRELOAD'], e['LD_LIBRARY_PATH'] = os.path.basename(preload), \
            os.path.dirname(preload)
    try:
        p = subprocess.run(command, cwd=cwd, env=e, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
    except subprocess.TimeoutExpired as t:
        return 124, (t.output or b'').decode('utf-8', 'replace') + \
            f'\n(stopped after {TIMEOUT} s)\n'
    return p.returncode, p.stdout.decode('utf-8', 'replace')

def git(*args, cwd):
    """What git prints; where it fails, a fault of the check's own."""
    p = subprocess.run(['git', *args], cwd=cwd, capture_output=True)
    if p.returncode != 0:
        raise RuntimeError(f'git {" ".join(args)} in {cwd}: {p.stderr.decode(errors="replace")}')
    return p.stdout.decode('utf-8', 'replace')

def copy_project(root, to):
    """The project as a fresh clone holds it (what git tracks, or, outside a
    git work tree, all but build/), in the new folder TO."""
    top = subprocess.run(['git', 'rev-parse', '--show-toplevel'], cwd=root,
                         capture_output=True, text=True).stdout.strip()
    # A copy inside another project's ignored folder (CI's) is no work tree.
    if top and os.path.samefile(top, root):
        files = git('ls-files', '-z', '--cached', '--others', '--exclude-standard',
                    cwd=root).split('\0')
    else:
        files = []
        for d, dirs, names in os.walk(root):
            dirs[:] = [x for x in dirs if d != root or x not in ('build', '.git')]
            files += [os.path.relpath(os.path.join(d, f), root) for f in names]
    os.makedirs(to)
    for f in files:
        if f and os.path.lexists(os.path.join(root, f)):  # not deleted and not yet committed
            os.makedirs(os.path.dirname(os.path.join(to, f)), exist_ok=True)
            shutil.copy2(os.path.join(root, f), os.path.join(to, f), follow_symlinks=False)

@dataclass
class Copy:
    """A fresh copy of the project, with main.cpp as a change makes it and built
    as a recipe says, and commands run in it in order; or, for a page's sh
    blocks, unchanged, in a git work tree that they must leave clean."""
    root: str
    folder: str
    main_cpp: str = None
    build: list = None
    commands: list = field(default_factory=list)
    preload: str = None
    built: tuple = (0, '')  # the build's status, and what it said
    ran: list = field(default_factory=list)  # (status, what it printed), by command
    unclean: str = None

    def make(self):
        project = os.path.join(self.folder, 'project')
        copy_project(self.root, project)
        if self.main_cpp is None:
            git('init', '-q', cwd=project)
            git('add', '-A', cwd=project)
            git('-c', 'user.name=check', '-c', 'user.email=check@localhost', 'commit', '-qm',
                'page', cwd=project)
        else:
            with open(os.path.join(project, 'main.cpp'), 'w', encoding='utf-8') as f:
                f.write(self.main_cpp)
        if self.build:
            preset, *args = self.build
            self.built = run(['cmake', '--preset', preset, '-DBUILD_TESTING=OFF', *args], project)
            if self.built[0] == 0:
                self.built = run(['cmake', '--build', '--preset', preset], project)
        for command in self.commands if self.built[0] == 0 else ():
            self.ran.append(run(['bash', '-o', 'pipefail'] + ['-eu'] * (self.main_cpp is None)
                                + ['-c', command], project, self.preload))
        if self.main_cpp is None:
            self.unclean = git('status', '--porcelain', cwd=project)

def picture_faults(page):
    """What pandoc does not show as a picture, and the numbers a picture's
    text gives that the picture does not show."""
    faults = []
    # Older readers, such as the one a teacher makes a handout with, take a
    # bracket in a picture's text for the start of a link.
    for dialect in ('gfm', 'markdown') if page.pictures else ():
        shown = len(page.images if dialect == 'gfm' else list(find(pandoc(dialect, page.path),
                                                                   'Image')))
        if shown != page.pictures:
            faults.append(Fault(page.path, f'pandoc -f {dialect} shows {shown} of its '
                                f'{page.pictures} pictures as pictures'))
    for line, src, text in page.images:
        path = os.path.join(os.path.dirname(os.path.abspath(page.path)), src)
        if src.endswith('.svg') and not os.path.isfile(path):
            faults.append(Fault(f'{page.path}:{line}', f'it shows the picture {src}, which is '
                                'not there'))
        elif src.endswith('.svg'):
            with open(path, encoding='utf-8') as f:
                drawn = set(re.findall(r'[0-9]+', re.sub(r'<[^>]*>', ' ', f.read())))
            faults += [Fault(f'{page.path}:{line}', f'the text of the picture {src} gives '
                             f'{number}, which the picture does not show; mend the text, or '
                             'the picture (its script, pictures/make-pictures.cmake)')
                       for number in sorted(set(re.findall(r'[0-9]+', text)) - drawn)]
    return faults

# --- Comparing ---------------------------------------------------------------

PID = re.compile(r'==[0-9]+==|(?<=process )[0-9]+')
ADDRESS = re.compile(r'\b0x([0-9a-f]+)\b|\[([0-9a-f]{5,16})\]')
NEAR = 0x100  # an address this near one shown before is shown by its distance
GAP = '...'  # a line of its own where a block leaves lines out

def shape(line):
    """A line with every address and process id masked alike."""
    return ADDRESS.sub(lambda m: '0x…' if m[1] else '[…]', PID.sub('…', line))

def mask(lines, digits=False):
    """The lines masked, but for how their addresses stand to one another: the
    first is <1>, the next that is far from it <2>, one a few bytes after <1> is
    <1>+0xc; with DIGITS, each also says how many digits it has (<1:8>)."""
    bases = []

    def label(m):
        value = int(m[1] or m[2], 16)
        n = next((n for n, b in enumerate(bases, 1) if abs(value - b) <= NEAR), None)
        if n is None:
            bases.append(value)
            n = len(bases)
        distance = value - bases[n - 1]
        label = f'‹{n}{":" + str(len(m[1] or m[2])) if digits else ""}›' + (
            f'{"+" if distance > 0 else "-"}{abs(distance):#x}' if distance else '')
        return f'0x{label}' if m[1] else f'[{label}]'
    return [ADDRESS.sub(label, PID.sub('…', line)) for line in lines]

def in_order(want, got, key=lambda x: x):
    """The indices of GOT's lines that WANT's lines match, in order; a line of
    WANT's that matches none is passed over."""
    found = []
    for line in want:
        j = next((j for j in range(found[-1] + 1 if found else 0, len(got))
                  if key(got[j]) == key(line)), None)
        found += [] if j is None else [j]
    return found

# The ways to compare.  Each gives the page's side and what is made as they
# are compared: equal where the page shows what is made.

def same(target, made, digits):
    if target.kind == 'table':
        cells = target.cells
        return cells, [cells[i] if i < len(cells) and l.startswith(cells[i]) else l
                       for i, l in enumerate(made)]
    return mask(target.lines(), digits), mask(made, digits)

def some(target, made, digits):
    """Each run of the block is matched with the lines made, from where the
    last one ended, at the place where most of its lines stand."""
    want, got, at = [], [], 0
    runs = [r.strip('\n').split('\n') for r in re.split(r'(?m)^[ \t]*\.\.\.[ \t]*$',
                                                        target.text) if r.strip('\n')]
    for run_ in runs:
        n, gap = len(run_), [GAP] if want else []
        j = max(range(at, max(at, len(made) - n) + 1), key=lambda j: (
            sum(shape(a) == shape(b) for a, b in zip(run_, made[j:j + n])), -j))
        want += gap + run_
        got += gap + made[j:j + n]
        at = min(j + n, len(made))
    return mask(want, digits), mask(got, digits)

def within(target, made, digits):
    shown = target.lines() if target.kind == 'code' else target.codes
    made = [l for l in made if l.strip()]
    return mask([shown[j] for j in in_order(made, shown, shape)], digits), mask(made, digits)

COMPARE = {'same': same, 'some': some, 'in': within}

def shown_by(target):
    """What the page shows to compare: a table's cells, a paragraph's
    backquoted texts, a code block's lines (but the gaps)."""
    return target.cells if target.kind == 'table' else target.codes \
        if target.kind == 'text' else [l for l in target.lines() if l.strip() != GAP]

def by_line_numbers(how, target, made):
    """What HOW compares, where another version of the tool would say other
    words: the main.cpp line numbers alone."""
    def numbers(lines):
        return [''.join(n) for line in lines
                for n in re.findall(r'main\.cpp:([0-9]+)|line ([0-9]+)|^([0-9]+)\t', line)]
    want, got = numbers(shown_by(target)), numbers(made)
    if how == 'some':
        got = [got[j] for j in in_order(want, got)]
    elif how == 'in':
        want = [want[j] for j in in_order(got, want)]
    return want, got

def updated(how, want, made, digits):
    """The block's lines brought up to date from what is made, keeping each line
    whose masked form is unchanged; for some, a gap is marked wherever the lines
    kept do not follow one another in what is made.  An empty block gets all."""
    lines = [l for l in want if l.strip() != GAP]
    if not ''.join(lines).strip():
        return made
    key = (lambda ls: mask(ls, digits)) if how == 'same' else (lambda ls: list(map(shape, ls)))
    picks = []  # (the index in what is made, the line)
    for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, key(lines), key(made),
                                                      autojunk=False).get_opcodes():
        if op == 'equal':
            picks += zip(range(j1, j2), lines[i1:i2])
        elif how == 'same':
            picks += [(j, made[j]) for j in range(j1, j2)]
        elif op == 'replace':  # each line here becomes the one made most like it
            j = j1
            for line in lines[i1:i2]:
                if j < j2:
                    j = max(range(j, j2), key=lambda k: difflib.SequenceMatcher(
                        None, line, made[k]).ratio())
                    picks.append((j, made[j]))
                    j += 1
    return [x for n, (j, line) in enumerate(picks)
            for x in ([GAP] if n and j != picks[n - 1][0] + 1 else []) + [line]]

# --- Checking ----------------------------------------------------------------

def made_text(text, folder):
    """What was made, as the pages show it: without make's own lines around
    the compiler's words, and with the folder left out of paths."""
    return [l.replace(folder + '/', '') for l in text.rstrip('\n').split('\n')
            if not re.match(r'\[ *[0-9]+%\] |g?make(\[[0-9]+\])?: ', l)]

def made_by(job):
    """What the recipe made on its page: (status, lines, how it was made)."""
    r, c = job.recipe, job.copy
    project = os.path.join(c.folder, 'project')
    if job.sh:
        status, text = c.ran[c.commands.index(job.sh.text)]
        if status != 0:
            raise Fault(job.where, f'not checked, as the sh block {r.block} failed')
        return status, made_text(text, project), 'the page\'s own run of its sh blocks'
    what = 'main.cpp' + ' with the recipe\'s diff' * bool(job.change)
    status, text = c.built
    if r.build:
        what += f', built with --preset {shlex.join(r.build)}'
        if status != 0 and job.command:
            raise Fault(job.where, f'{what} does not build; mend the recipe, or main.cpp',
                        '\n'.join(made_text(text, project)))
    if job.command:
        what += ', with its commands run'
        status, text = c.ran[c.commands.index(job.command)]
    return status, made_text(text, project), what

def check(job, tools, mode, report):
    """One recipe's checks on one page.  Returns the block's update, where one
    is asked for and can be made, and, where the tool's version differs,
    whether line numbers were compared."""
    r, where, block = job.recipe, job.where, job.mark.block
    added = {l[1:].strip() for _, h in job.change for l in h if l.startswith('+')}
    for line in block.lines() if block.lang == 'cpp' and job.change else ():
        if line.strip() and line.strip() not in added:
            report.add(Fault(where, 'the page shows a line that its recipe\'s diff does not '
                             'add; mend the block or the recipe\'s diff', line))
    if not job.copy:
        return None, None
    status, made, what = made_by(job)
    show = '\n'.join(made)
    if status != r.status and not (r.status == 'fails' and status != 0):
        report.add(Fault(where, f'{what} ends with status {status}, not {r.status}; mend the '
                         'recipe or the block it runs, or main.cpp', show))
    for pattern in r.contains:
        if not any(re.search(pattern, l) for l in made):
            report.add(Fault(where, f'nothing {what} makes matches {pattern}; mend the page, '
                             'or main.cpp', show))
    if not r.how:
        return None, None
    target, path = job.target, job.page.path
    where += f', against {r.against}' if r.against else ''
    differs = r.tool and tools.get(r.tool) != r.version
    if mode == 'show':
        report.say(f'== {where}: {what}' + (f'\n(this machine has {r.tool} '
                   f'{tools.get(r.tool) or "none"}, the page quotes {r.version}: only its line '
                   'numbers are compared)' if differs else '') + f'\n{show}')
    fill = mode == 'update' and target.kind == 'code' and r.how != 'in' and not differs
    if not any(l.strip() for l in made):
        report.add(Fault(where, f'{what} made nothing to compare with the block at line '
                         f'{target.line}; mend the recipe, or main.cpp'))
        return None, None
    if not [x for x in shown_by(target) if x.strip()] and not fill:
        report.add(Fault(where, f'the {target.kind} block at line {target.line} shows '
                         'nothing to compare with what is made'))
        return None, None
    want, got = by_line_numbers(r.how, target, made) if differs else \
        COMPARE[r.how](target, made, r.digits)
    numbers = bool(want or got) if differs else None
    if r.how == 'in' and not differs and not want:
        report.add(Fault(where, f'none of what {what} made is in the {target.kind} block at '
                         f'line {target.line}', show))
        return None, None
    if want == got:
        return None, numbers
    if mode == 'update' and fill:
        new = updated(r.how, target.lines(), made, r.digits)
        a, b = COMPARE[r.how](Block('code', 0, 0, text='\n'.join(new)), made, r.digits)
        if a == b:
            report.say(f'updated: {path}:{target.line}, the block that {where} compares')
            return (target, new), numbers
        report.say(f'not updated: {path}:{target.line}: what is made could not be put in the '
                   'block')
    elif mode == 'update':
        report.say(f'not updated: {path}:{target.line}: ' + (
            'this machine lacks the tool\'s version that the page quotes' if differs
            else f'compare: {r.how} on a {target.kind} block is mended by hand'))
    diff = difflib.unified_diff(want, got, path, 'made here', lineterm='', n=3)
    mend = {'text': 'the paragraph', 'table': 'the table'}.get(
        target.kind, 'the block (tests/check-pages.sh --update writes what is made)')
    report.add(Fault(where, f'the page shows (-) what is not made here (+) from {what}; mend '
                     f'{mend}, or main.cpp', '\n'.join(list(diff)[2:])))
    if r.how != 'same':
        report.say('what is made, as masks show it:\n' + '\n'.join(map(shape, made)))
    return None, numbers

def rewrite(path, updates):
    """The page with each updated block's lines between its fences."""
    with open(path, encoding='utf-8', newline='') as f:
        lines = f.read().split('\n')
    eol = '\r' if lines and lines[0].endswith('\r') else ''
    for block, new in sorted(updates, key=lambda u: -u[0].line):
        opening, closing = lines[block.line - 1], lines[block.last - 1]
        indent = re.match(r'[ \t]*', opening)[0]
        if not all(re.match(r'[ \t]*(```|~~~)', l) for l in (opening, closing)):
            raise RuntimeError(f'{path}:{block.line}: the block is not between fences at lines '
                               f'{block.line} and {block.last}')
        lines[block.line:block.last - 1] = [(indent + l if l else l) + eol for l in new]
    with open(path, 'w', encoding='utf-8', newline='') as f:
        f.write('\n'.join(lines))

def versions(tools):
    """The major version of each tool here, or None."""
    out = {}
    for tool in tools:
        try:
            said = subprocess.run([tool, '--version'], capture_output=True, text=True).stdout
        except OSError:
            said = ''
        found = re.findall(r'([0-9]+)\.[0-9.]+', said.split('\n')[0])
        out[tool] = found[-1] if found else None
    return out

# --- The whole check ---------------------------------------------------------

def options(argv):
    p = argparse.ArgumentParser(
        prog='tests/check-pages.sh', description='Runs the commands that the learners\' pages '
        'give, and checks what they show of the program against what it does.',
        epilog='Status: 0 when all passed, 1 when something failed, 2 when the check itself '
        'broke or the options cannot be read.')
    mode = p.add_mutually_exclusive_group()
    mode.add_argument('--show', action='store_true', help='print what is made for each compared '
                      'block, beside the failures')
    mode.add_argument('--update', action='store_true', help='rewrite each block compared as '
                      'same or some from what is made')
    mode.add_argument('--self-test', action='store_true', help='run the check\'s own tests '
                      '(tests/check-pages-test.py), and nothing else')
    p.add_argument('-k', metavar='NAME', help='check only the recipes whose names hold NAME, '
                   'on every page, with what they need')
    p.add_argument('pages', nargs='*', metavar='PAGE', help=f'a page to check (all: '
                   f'{" ".join(PAGES)})')
    args = p.parse_args(argv)
    if args.self_test and (args.k or args.pages):
        p.error('--self-test takes no -k and no PAGE')
    return args

def self_test():
    import importlib.util
    import unittest
    spec = importlib.util.spec_from_file_location(
        'check_pages_test', os.path.join(TOP, 'tests', 'check-pages-test.py'))
    tests = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(tests)
    result = unittest.TextTestRunner(verbosity=1).run(
        unittest.defaultTestLoader.loadTestsFromModule(tests))
    return 0 if result.wasSuccessful() and result.testsRun else 1

def main(argv, root=TOP, out=sys.stdout):
    args = options(argv)
    if args.self_test:
        return self_test()
    report = Report(out)
    os.chdir(root)
    # Reading, and refusing what cannot be read, before anything is made.
    paths, read = list(dict.fromkeys(args.pages or PAGES)), {}
    for path in dict.fromkeys([HOME, *paths]):
        try:
            read[path] = read_page(path, report)
        except Fault as e:
            report.add(e)
    if HOME not in read:
        return 1
    pages = [read[p] for p in paths if p in read]
    with open('CMakePresets.json', encoding='utf-8') as f:
        presets = {p['name'] for p in json.load(f)['configurePresets'] if not p.get('hidden')}
    recipes = read_recipes(read[HOME], presets)
    chosen = [n for n in recipes if args.k is None or args.k in n]
    if not chosen:
        report.add(Fault(HOME, f'no recipe\'s name holds {args.k}'))
    for name in {n for c in chosen for n in needs(c, recipes)}:
        for f in recipes[name].faults:
            report.add(f)
    with open('main.cpp', encoding='utf-8') as f:
        jobs = plan(pages, recipes, f.read(), set(chosen), report)
    for fault in page_faults(pages, recipes, jobs) if args.k is None else ():
        report.add(fault)
    if report.faults:
        report.say(f'{len(report.faults)} of what the pages say cannot be read; nothing was '
                   'made')
        return 1
    mode = 'show' if args.show else 'update' if args.update else 'check'
    return make_and_check(root, pages, jobs, mode, args.k is None, report)

def make_and_check(root, pages, jobs, mode, whole, report):
    tools = versions(sorted({j.recipe.tool for j in jobs if j.recipe.tool}))
    work = os.path.join(root, 'build', 'page-check')
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    preload = None
    if any(j.command for j in jobs) and os.path.isfile('tests/run32.cpp'):
        preload = os.path.join(work, 'run32.so')
        subprocess.run(['g++', '-shared', '-fPIC', '-O2', 'tests/run32.cpp', '-o', preload,
                        '-ldl'], check=True)
    # The pages' sh blocks (as far as a recipe reads them, with -k), then each
    # (change, build) once, with its commands in the pages' order.
    copies = {}
    for n, page in enumerate(pages):
        shs = [b.text for b in page.blocks if b.lang == 'sh']
        last = max([shs.index(j.sh.text) for j in jobs if j.page is page and j.sh] or [-1])
        if shs and (whole or last >= 0):
            copies[page.path] = Copy(root, os.path.join(work, f'page{n}'),
                                     commands=shs if whole else shs[:last + 1])
    for job in jobs:
        if job.sh:
            job.copy = copies[job.page.path]
        elif job.recipe.build or job.command:
            job.copy = copies.setdefault((job.text, tuple(job.recipe.build or ())), Copy(
                root, os.path.join(work, f'v{len(copies)}'), job.text, job.recipe.build,
                preload=preload))
            if job.command and job.command not in job.copy.commands:
                job.copy.commands.append(job.command)
    # Side by side, as many as the machine has processors, the sh blocks first,
    # as they take longest.
    with concurrent.futures.ThreadPoolExecutor(max(2, os.cpu_count() or 2)) as pool:
        made = [pool.submit(c.make) for c in copies.values()]
        pictures = {p.path: pool.submit(picture_faults, p) for p in pages if whole}
        for m in made:
            m.result()  # a fault of the check's own stops it here
    by_lines, by_status = [], []
    for page in pages:
        report.say(f'== {page.path}')
        c = copies.get(page.path)
        for b, (status, text) in zip([b for b in page.blocks if b.lang == 'sh'],
                                     c.ran if c else ()):
            if status != 0:
                report.add(Fault(f'{page.path}:{b.line}', f'the sh block ends with status '
                                 f'{status} when the page\'s sh blocks run in order; mend it',
                                 '\n'.join(made_text(text, c.folder + '/project')[-20:])))
        if c and whole and c.unclean:
            report.add(Fault(page.path, 'its sh blocks leave git status unclean; mend them',
                             c.unclean.rstrip('\n')))
        updates = {}  # a block's line -> (Block, its new lines)
        for job in [j for j in jobs if j.page is page]:
            try:
                update, numbers = check(job, tools, mode, report)
            except Fault as e:
                report.add(e)
                continue
            if numbers is not None:
                (by_lines if numbers else by_status).append(job.where)
            if update and updates.setdefault(update[0].line, update)[1] != update[1]:
                report.add(Fault(f'{page.path}:{update[0].line}', 'two recipes that compare '
                                 'this block would write it differently; mend it by hand'))
                updates[update[0].line] = None
        for fault in pictures[page.path].result() if whole else ():
            report.add(fault)
        if any(updates.values()):
            rewrite(page.path, [u for u in updates.values() if u])
    have = ', '.join(f'{t} {v or "none"}' for t, v in tools.items())
    if by_lines:
        report.say(f'compared by main.cpp\'s line numbers only, as this machine has {have}, '
                   f'not the version the page quotes: {"; ".join(by_lines)}')
    if by_status:
        report.say('compared by nothing but their status, as they name no line of main.cpp '
                   f'either: {"; ".join(by_status)}')
    if report.faults:
        report.say(f'{len(report.faults)} of what the pages give or show fail here; '
                   'tests/check-pages.sh --show prints what is made')
        return 1
    report.say('the pages\' commands run, and they show what is made here')
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv[1:]))
    except Exception:  # a fault of the check's own: never a pass
        traceback.print_exc()
        print('check-pages: the check itself broke (above); nothing was judged')
        sys.exit(2)
