#!/usr/bin/env python3
"""Runs the commands that the learners' pages give, and checks what they show
of the program against what it does; tests/check-pages.sh starts it.

The pages are read as pandoc reads GitHub's Markdown.  Each page's sh blocks
run in order in a fresh copy of the project.  A block, table or paragraph that
shows the program stands after a recipe in README.md, an HTML comment of keys,
one a line; README.ko.md names it, <!-- check: NAME -->, before its own block:

    <!-- check: task4.clang
    diff: task4
    run: block
    status: 1
    contains: LeakSanitizer: detected memory leaks
    -->

  diff:     a change to main.cpp, as in a unified diff (@@ between runs), or
            diff: NAME, NAME's change or the diff block after NAME.
  build:    PRESET [ARG...]: cmake builds the changed copy (task6.clang).
  run:      a command, for bash -o pipefail in the changed copy; or block NAME,
            the page's block after NAME (or this recipe): a bash block runs with
            the change made (task5), an sh block gives what it printed in the
            page's own run (sample).
  status:   the exit status, N or fails; 0 unless said.
  contains: a regular expression that some line made matches; repeatable.
  against:  NAME: compare with the block after NAME instead (task5.qemu).
  compare:  HOW [, digits] [, TOOL VERSION], where HOW is
            same  the block, or a table's first cells, are the lines made (captions)
            some  each run of the block's lines, with a line "..." between runs,
                  stands together in what is made, in order (task2.gcc)
            in    each line made, in order, is a line of the block, or a backquoted
                  text of the paragraph (fail.disk, task5.qemu)
            Use same for a whole run, some for the part a lesson needs, and in
            where what is made is part of what the page shows.  Masks hide
            addresses and process ids, but keep which are equal, how far apart
            (<1>, <1>+0xc), and with digits whether each has at most 8 digits,
            as a 32-bit one does, or up to 16 (<1:8>, <1:16>).  Where the
            TOOL here (g++, clang++, gdb) is of another major VERSION, only
            main.cpp's line numbers are compared.

CONTRIBUTING.md says what else the pages hold to.  Status: 0 when all passed,
1 when something failed, 2 when the check itself broke.
"""

import argparse
import concurrent.futures
import difflib
import functools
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
SHARED = ('diff', 'cpp', 'sh', 'bash', 'bat')  # the code both pages show alike
TIMEOUT = 600  # a command of a page's that runs this long has hung
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAME = r'[A-Za-z0-9._-]+'
GAP = '...'  # a line of its own where a block leaves lines out

class Fault(Exception):
    """What is wrong: where (page:line), what, and what shows it."""
    def __init__(self, place, message, detail=''):
        super().__init__(f'{place}: {message}')
        self.place, self.message, self.detail = place, message, detail

class Report(list):
    """What the check says, and the faults it found, each said once."""
    def __init__(self, out):
        self.say = lambda text: print(text, file=out)

    def add(self, fault):
        if all((f.place, f.message) != (fault.place, fault.message) for f in self):
            self.append(fault)
            self.say(f'FAIL: {fault.place}: {fault.message}\n{fault.detail}'.rstrip('\n'))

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

    def shown(self):
        """What it shows to compare: cells, backquoted texts, or lines but gaps."""
        return self.cells if self.kind == 'table' else self.codes if self.kind == 'text' \
            else [l for l in self.lines() if l.strip() != GAP]

@dataclass
class Mark:
    """A <!-- check: NAME --> comment, and the block after it."""
    name: str
    line: int
    body: list  # the recipe's lines, or None where the comment only names
    block: Block = None

@dataclass
class Page:
    path: str
    marks: dict  # NAME -> Mark, in the page's order
    blocks: list
    text: str

def lines_of(attr, where):
    """The first and last line that an element's data-pos attribute gives."""
    pos = [v for k, v in attr[2] if k == 'data-pos'][-1:]  # the last is its own
    ranges = re.findall(r'(\d+):\d+-(\d+):(\d+)', pos[0]) if pos else None
    return (int(ranges[0][0]), int(ranges[-1][1]) - (ranges[-1][2] == '1')) if ranges else where

def text_of(x):
    """The text of inline elements, backquoted code included."""
    if isinstance(x, list):
        return ''.join(text_of(i) for i in x)
    t, c = x['t'], x.get('c')
    if t in ('Space', 'SoftBreak', 'LineBreak'):
        return ' '
    if t in ('Str', 'Code', 'Math', 'RawInline'):
        return c if t == 'Str' else c[-1]
    return text_of(c[1] if t in ('Span', 'Link', 'Image', 'Quoted', 'Cite') else c) \
        if isinstance(c, list) else ''

def find(x, kind):
    """Every element of the kind within x."""
    if isinstance(x, list):
        for i in x:
            yield from find(i, kind)
    elif isinstance(x, dict):
        if x.get('t') == kind:
            yield x
        yield from find(x.get('c'), kind)

@functools.lru_cache(maxsize=None)  # the same text is read once
def pandoc(dialect, text):
    return json.loads(subprocess.run(['pandoc', '-f', dialect, '--preserve-tabs', '-t', 'json'],
                                     input=text.encode(), check=True,
                                     capture_output=True).stdout)['blocks']

def flatten(blocks, where):
    """The page's blocks, and recipes, in order: a list comes whole, then its items'."""
    for b in blocks:
        t, c = b['t'], b.get('c')
        codes = [x['c'][1] for x in find(c, 'Code')]
        first, last = lines_of(c[0], where) if t in ('CodeBlock', 'Table') else where
        if t == 'Div':  # sourcepos wraps each block that takes no attributes
            yield from flatten(c[1], lines_of(c[0], where))
        elif t in ('BulletList', 'OrderedList', 'BlockQuote'):
            yield Block('list', first, last, codes=codes), first
            for item in c[1] if t == 'OrderedList' else [c] if t == 'BlockQuote' else c:
                yield from flatten(item, where)
        elif t == 'CodeBlock':
            yield Block('code', first, last, (c[0][1] or [''])[0], c[1]), first
        elif t == 'Table':
            cells = [text_of(row[1][0][4]).strip() for body in c[4] for row in body[3]]
            yield Block('table', first, last, cells=cells), first
        elif t == 'RawBlock' and c[0] == 'html' and c[1].startswith('<!-- check:'):
            yield c[1], first
        else:
            yield Block('text' if t in ('Para', 'Plain') else 'other', first, last,
                        codes=codes), first

def read_page(path, report):
    """The page's blocks, recipes and pictures, as GitHub's Markdown shows them."""
    if not os.path.isfile(path):
        raise Fault(path, 'there is no such page')
    with open(path, encoding='utf-8') as f:
        tree = pandoc('gfm+sourcepos', text := f.read())
    marks, blocks, pending = {}, [], []
    for item, line in flatten(tree, (1, 1)):
        if isinstance(item, Block):
            blocks.append(item)
            for mark in pending:
                mark.block = item
            pending = []
            continue
        lines = item.rstrip('\n').split('\n')
        m = re.match(rf'<!-- check: ({NAME})[ \t]*(-->)?[ \t]*$', lines[0])
        if not m or bool(m[2]) != (len(lines) == 1) or not m[2] and lines[-1].strip() != '-->':
            report.add(Fault(f'{path}:{line}', 'cannot read this recipe: it is "<!-- check: '
                             'NAME -->", or that without "-->", its keys, and "-->" alone'))
        elif m[1] in marks:
            report.add(Fault(f'{path}:{line}', f'a second recipe named {m[1]} (the first is '
                             f'at line {marks[m[1]].line})'))
        else:
            pending.append(marks.setdefault(m[1], Mark(m[1], line, not m[2] and lines[1:-1]
                                                       or None)))
    for mark in pending:
        report.add(Fault(f'{path}:{mark.line}', f'the recipe {mark.name} stands before no block'))
        del marks[mark.name]
    return Page(path, marks, blocks, text)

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

    def set(self, key, m):
        if key == 'diff':
            self.diffs.append(m[1] or [])
        elif key == 'run' and re.fullmatch(rf'block([ \t]+{NAME})?', m[0]):
            self.block = m[0][5:].strip() or self.name
        elif key == 'compare':
            self.how, self.digits, self.tool, self.version = m[1], bool(m[2]), m[3], m[4]
        elif key == 'contains':
            self.contains.append(m[0])
        else:
            setattr(self, key, shlex.split(m[0]) if key == 'build' else int(m[0]) if
                    key == 'status' and m[0] != 'fails' else m[0])

# Each key, with what its value must be, as a pattern and in words.  Only
# diff: and contains: may stand more than once.
KEYS = {'diff': (rf'({NAME})?', 'a recipe\'s name, or nothing and the diff\'s lines after it'),
        'build': (r'\S.*', 'a preset and its arguments'),
        'run': (r'.+', 'a command, or block and perhaps a name'),
        'status': (r'fails|1?[0-9]{1,2}|2[0-4][0-9]|25[0-5]', 'a number from 0 to 255, or fails'),
        'contains': (r'.+', 'a regular expression'),
        'against': (NAME, 'a recipe\'s name'),
        'compare': (r'(same|some|in)(,[ \t]*digits)?(?:,[ \t]*(g\+\+|clang\+\+|gdb)[ \t]+'
                    r'([0-9]+))?', 'same, some or in, then perhaps ", digits", then perhaps '
                    '", TOOL VERSION" (g++, clang++ or gdb)')}

def read_recipe(mark, presets):
    """The recipe's keys, each checked; what cannot be read goes to its faults."""
    r, given, key = Recipe(mark.name, mark.line), {}, None
    for n, line in enumerate(mark.body, mark.line + 1):
        def refuse(message):
            raise Fault(f'{HOME}:{n}', message)
        try:
            if key == 'run' and (r.run or '').endswith('\\'):
                r.run += '\n' + line
            elif key == 'diff' and isinstance(r.diffs[-1], list) and \
                    (line[:1] in ('-', '+', ' ', '') or line.startswith('@@')):
                r.diffs[-1].append(line)
            elif not (m := re.fullmatch(r'([a-z]+):[ \t]*(.*?)[ \t]*', line)):
                refuse(f'cannot read "{line}": a key is a word and a colon, and a diff\'s '
                       'lines follow diff:')
            else:
                key, value = m.groups()
                if key not in KEYS:
                    refuse(f'no key {key}: ({", ".join(KEYS)})')
                if key in given and key not in ('diff', 'contains'):
                    refuse(f'{key}: is given twice (at line {given[key]} too)')
                given[key] = n
                if not (m := re.fullmatch(KEYS[key][0], value)):
                    refuse(f'{key}: is {KEYS[key][1]}, not "{value}"')
                if key == 'build' and value.split()[0] not in presets:
                    refuse(f'build: {value}: no preset of CMakePresets.json is named so '
                           f'({", ".join(sorted(presets))})')
                if key == 'contains':
                    try:
                        re.compile(value)
                    except re.error as e:
                        refuse(f'contains: {value} is no regular expression ({e})')
                r.set(key, m)
                if key == 'diff' and not m[1]:
                    r.diffs[-1].append(n + 1)  # where its lines begin, then the lines
        except Fault as e:
            key = None
            r.faults.append(Fault(e.place, f'recipe {r.name}: {e.message}'))
    for i, d in enumerate(r.diffs):
        try:
            r.diffs[i] = hunks(d[1:], f'{HOME}:{d[0]}') if isinstance(d, list) else d
        except Fault as e:
            r.faults.append(Fault(e.place, f'recipe {r.name}: {e.message}', e.detail))
    if r.against and not r.how:
        r.faults.append(Fault(f'{HOME}:{r.line}', f'recipe {r.name}: against: names what to '
                              'compare with, but there is no compare:'))
    if (r.how or r.contains or r.status != 0) and not (r.run or r.block or r.build):
        r.faults.append(Fault(f'{HOME}:{r.line}', f'recipe {r.name}: status:, contains: and '
                              'compare: judge what is made, and it makes nothing'))
    return r

def read_recipes(home, presets):
    """README.md's recipes, with every name they give checked."""
    recipes = {m.name: read_recipe(m, presets) if m.body else Recipe(m.name, m.line)
               for m in home.marks.values()}
    for r in recipes.values():
        r.faults += [Fault(f'{HOME}:{r.line}', f'recipe {r.name} names {name}, which is no '
                           f'recipe of {HOME}') for name in r.names() if name not in recipes]
        if (loop := cycle(r.name, recipes, ())) and loop[0] == r.name:
            r.faults.append(Fault(f'{HOME}:{r.line}', f'recipe {r.name} names itself: '
                                  + ' -> '.join(loop)))
    return recipes

def cycle(name, recipes, path):
    """The names through which NAME's diffs lead back to one of them, or None."""
    if name in path:
        return path[path.index(name):] + (name,)
    for d in [d for d in recipes[name].diffs if isinstance(d, str) and d in recipes]:
        if loop := cycle(d, recipes, path + (name,)):
            return loop
    return None

def needs(name, recipes):
    """NAME and the recipes it takes something from, through others."""
    out, todo = [], [name]
    while todo:
        if (n := todo.pop()) in recipes and n not in out:
            out.append(n)
            todo += recipes[n].names()
    return out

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
        if not (taken := change_of(recipes[d], page, recipes) if isinstance(d, str) else d):
            raise Fault(f'{HOME}:{r.line}', f'recipe {r.name}: diff: {d} names a recipe that '
                        'makes no change')
        out += taken
    return out

def apply(text, change):
    """TEXT with the change made; each run must stand once in TEXT."""
    for place, h in change:
        old = ''.join(l[1:] + '\n' for l in h if l[:1] in ('-', ' ', ''))
        found = [m.start() for m in re.finditer('(?m)^(?=' + re.escape(old) + ')', text)]
        if len(found) > 1:
            at = ', '.join(str(text.count('\n', 0, i) + 1) for i in found)
            raise Fault(place, f'this diff: these lines stand {len(found)} times in main.cpp '
                        f'(at lines {at}); give them a line of context', '\n'.join(h))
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
        new = ''.join(l[1:] + '\n' for l in h if l[:1] in ('+', ' ', ''))
        text = text[:found[0]] + new + text[found[0] + len(old):]
    return text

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
    where: str = ''  # where the recipe stands, for what is said of it

def job_of(page, mark, recipes, main_cpp):
    """What MARK's recipe makes on PAGE, every block it uses checked."""
    r = recipes.get(mark.name)

    def refuse(message):
        raise Fault(f'{page.path}:{mark.line}', message)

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
    job = Job(page, mark, r, change_of(r, page, recipes), command=r.run,
              where=f'{page.path}:{mark.line}: {r.name}')
    job.text = apply(main_cpp, job.change)
    if r.block:
        b = block_of(r.block, 'run: block')
        if b.lang not in ('sh', 'bash'):
            refuse(f'recipe {r.name}: run: block {r.block} names no sh or bash block')
        if b.lang == 'sh' and (job.change or r.build):
            refuse(f'recipe {r.name}: run: block {r.block} names an sh block, which runs '
                   'unchanged in the page\'s run, so it takes no diff: or build:')
        job.sh, job.command = (b, None) if b.lang == 'sh' else (None, b.text)
    if r.how:
        job.target = block_of(r.against, 'against:') if r.against else mark.block
        kinds = {'same': ('code', 'table'), 'some': ('code',), 'in': ('code', 'text')}[r.how]
        if job.target.kind not in kinds:
            refuse(f'recipe {r.name}: compare: {r.how} compares a {" or ".join(kinds)} block, '
                   f'and the {job.target.kind} block at line {job.target.line} is not one')
    return job

def page_faults(pages, recipes, jobs):
    """A recipe a page does not name, a bash block no recipe runs, and code
    that the two pages show differently."""
    for page in pages:
        if lacking := [n for n in recipes if n not in page.marks]:
            yield Fault(page.path, f'it names no block for these recipes of {HOME}: '
                        f'{", ".join(lacking)}; name each, <!-- check: NAME -->')
        run = {j.command for j in jobs if j.page is page} | {
            page.marks[r.block].block.text for r in recipes.values() if r.block in page.marks}
        yield from (Fault(f'{page.path}:{b.line}', 'no recipe runs this bash block; give it '
                          'one') for b in page.blocks if b.lang == 'bash' and b.text not in run)
    shown = [[b for b in p.blocks if b.lang in SHARED] for p in pages]
    for a, b in zip(*shown) if len(shown) == 2 else ():
        if (a.lang, uncommented(a)) != (b.lang, uncommented(b)):
            diff = list(difflib.unified_diff(uncommented(a), uncommented(b), lineterm=''))[2:]
            yield Fault(f'{pages[1].path}:{b.line}', f'this {b.lang} block is not the {a.lang} '
                        f'block of {pages[0].path}:{a.line}, comments aside', '\n'.join(diff))
            return
    if len(shown) == 2 and len(shown[0]) != len(shown[1]):
        page, more = max(zip(pages, shown), key=lambda x: len(x[1]))
        yield Fault(f'{page.path}:{more[min(map(len, shown))].line}', 'the other page shows no '
                    'code block here; show the same code on both pages')

def uncommented(block):
    """A code block's lines without its comments."""
    comment = {'cpp': r'\s*//.*', 'diff': r'\s*//.*', 'bat': r'^\s*(rem\b|::).*'}.get(
        block.lang, r'^\s*#.*|\s+#\s.*')
    lines = [re.sub(comment + '$', '', l, flags=re.I).rstrip() for l in block.lines()]
    return [l for l in lines if l.strip() not in ('', '-', '+')]

def run(command, cwd, preload=None):
    """Status and what COMMAND printed on both streams."""
    # The pages show what a UTF-8 terminal shows (g++'s quotation marks among
    # it), the tools must read a folder's Hangul in any locale, and builds made
    # here say the compiler's words between make's lines alone.
    e = dict(os.environ, LC_ALL='C.UTF-8', CMAKE_GENERATOR='Unix Makefiles')
    if preload:  # by its name alone, as a folder's spaces would split LD_PRELOAD
        e.update(LD_PRELOAD=os.path.basename(preload), LD_LIBRARY_PATH=os.path.dirname(preload))
    try:
        p = subprocess.run(command, cwd=cwd, env=e, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
        return p.returncode, p.stdout.decode('utf-8', 'replace')
    except subprocess.TimeoutExpired as t:
        return 124, (t.output or b'').decode('utf-8', 'replace') + f'\n(stopped after {TIMEOUT} s)'

def git(*args, cwd):
    """What git prints; where it fails, a fault of the check's own."""
    p = subprocess.run(['git', *args], cwd=cwd, capture_output=True)
    if p.returncode != 0:
        raise RuntimeError(f'git {" ".join(args)} in {cwd}: {p.stderr.decode(errors="replace")}')
    return p.stdout.decode('utf-8', 'replace')

def project_files(root):
    """The project's files, as a fresh clone holds them."""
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
    return [f for f in files if f and os.path.lexists(os.path.join(root, f))]  # not deleted

@dataclass
class Copy:
    """A copy of the project, changed and built as a recipe says, with commands
    run in it in order; or, unchanged, a git work tree for a page's sh blocks."""
    root: str
    folder: str
    main_cpp: str = None
    build: list = None
    commands: list = field(default_factory=list)
    preload: str = None
    built: tuple = (0, '')  # the build's status, and what it said
    ran: list = field(default_factory=list)  # (status, what it printed), by command
    unclean: str = None

    def make(self, files):
        project = os.path.join(self.folder, 'project')
        os.makedirs(project)
        for f in files:
            os.makedirs(os.path.dirname(os.path.join(project, f)), exist_ok=True)
            shutil.copy2(os.path.join(self.root, f), os.path.join(project, f),
                         follow_symlinks=False)
        if sh := self.main_cpp is None:
            for args in (['init', '-q'], ['add', '-A'], ['-c', 'user.name=check', '-c',
                         'user.email=check@localhost', 'commit', '-qm', 'page']):
                git(*args, cwd=project)
        else:
            with open(os.path.join(project, 'main.cpp'), 'w', encoding='utf-8') as f:
                f.write(self.main_cpp)
        if self.build:
            preset, *args = self.build
            self.built = run(['cmake', '--preset', preset, '-DBUILD_TESTING=OFF', *args], project)
            if self.built[0] == 0:
                self.built = run(['cmake', '--build', '--preset', preset], project)
        for command in self.commands if self.built[0] == 0 else ():
            self.ran.append(run(['bash', '-o', 'pipefail'] + ['-eu'] * sh + ['-c', command],
                                project, self.preload))
        self.unclean = git('status', '--porcelain', cwd=project) if sh else None

def picture_faults(page):
    """Pictures pandoc does not show, and numbers their texts give that they do not."""
    # Older readers, such as the one a teacher makes a handout with, take a
    # bracket in a picture's text for the start of a link.
    images = list(find(pandoc('gfm+sourcepos', page.text), 'Image'))  # read once already
    count = page.text.count('![') - sum(c['c'][1].count('![') for kind in ('CodeBlock', 'Code')
                                        for c in find(pandoc('gfm+sourcepos', page.text), kind))
    faults = []
    for dialect in ('gfm+sourcepos', 'markdown') if count else ():
        if (n := len(list(find(pandoc(dialect, page.text), 'Image')))) != count:
            faults.append(Fault(page.path, f'pandoc -f {dialect.split("+")[0]} shows {n} of its '
                                f'{count} pictures as pictures'))
    for image in [i for i in images if i['c'][2][0].endswith('.svg')]:
        line, src, text = lines_of(image['c'][0], (0,))[0], image['c'][2][0], text_of(image['c'][1])
        path = os.path.join(os.path.dirname(os.path.abspath(page.path)), src)
        if not os.path.isfile(path):
            faults.append(Fault(f'{page.path}:{line}', f'it shows the picture {src}, which is '
                                'not there'))
            continue
        with open(path, encoding='utf-8') as f:
            drawn = set(re.findall(r'[0-9]+', re.sub(r'<[^>]*>', ' ', f.read())))
        faults += [Fault(f'{page.path}:{line}', f'the text of the picture {src} gives {number}, '
                         'which the picture does not show (pictures/make-pictures.cmake)')
                   for number in sorted(set(re.findall(r'[0-9]+', text)) - drawn)]
    return faults

PID = re.compile(r'==[0-9]+==|(?<=process )[0-9]+')
ADDRESS = re.compile(r'\b0x([0-9a-f]+)\b|\[([0-9a-f]{5,16})\]')
NEAR = 0x100  # an address this near one shown before is shown by its distance

def shape(line):
    """A line with every address and process id masked alike."""
    return ADDRESS.sub(lambda m: '0x…' if m[1] else '[…]', PID.sub('…', line))

def mask(lines, digits=False):
    """The lines masked, but for how their addresses stand to one another (<1>,
    <1>+0xc, <2>), and with DIGITS, whether it has 8 digits at most (<1:8>, <1:16>)."""
    bases = []

    def label(m):
        value = int(m[1] or m[2], 16)
        n = next((n for n, b in enumerate(bases, 1) if abs(value - b) <= NEAR), None)
        if n is None:
            bases.append(value)
            n = len(bases)
        distance = value - bases[n - 1]
        label = f'‹{n}{(":8" if len(m[1] or m[2]) <= 8 else ":16") if digits else ""}›' + (
            f'{"+" if distance > 0 else "-"}{abs(distance):#x}' if distance else '')
        return f'0x{label}' if m[1] else f'[{label}]'
    return [ADDRESS.sub(label, PID.sub('…', line)) for line in lines]

def in_order(want, got, key=lambda x: x):
    """The indices of GOT's lines that WANT's match, in order, or pass over."""
    found = []
    for line in want:
        found += [j for j in range(found[-1] + 1 if found else 0, len(got))
                  if key(got[j]) == key(line)][:1]
    return found

# The ways to compare.  Each gives the page's side and what is made as they
# are compared: equal where the page shows what is made.

def same(target, made, digits):
    return mask(target.shown() if target.kind == 'table' else target.lines(), digits), \
        mask(made, digits)

def some(target, made, digits):
    """Each run of the block against the lines made from where the last ended,
    at the place where most of its lines stand."""
    want, got, at = [], [], 0
    for run_ in [r.split('\n') for r in re.split(rf'(?m)\n?^[ \t]*{re.escape(GAP)}[ \t]*$\n?',
                                                 target.text) if r]:
        n, gap = len(run_), [GAP] if want else []
        j = max(range(at, max(at, len(made) - n) + 1), key=lambda j: (
            sum(shape(a) == shape(b) for a, b in zip(run_, made[j:j + n])),
            difflib.SequenceMatcher(None, '\n'.join(run_), '\n'.join(made[j:j + n])).ratio(), -j))
        want, got, at = want + gap + run_, got + gap + made[j:j + n], min(j + n, len(made))
    return mask(want, digits), mask(got, digits)

def within(target, made, digits):
    shown, made = target.shown(), [l for l in made if l.strip()]
    return mask([shown[j] for j in in_order(made, shown, shape)], digits), mask(made, digits)

COMPARE = {'same': same, 'some': some, 'in': within}

def by_line_numbers(how, target, made):
    """What HOW compares of main.cpp's line numbers alone, for another version."""
    want, got = [[''.join(n) for line in lines for n in re.findall(
        r'main\.cpp:([0-9]+)|line ([0-9]+)|^([0-9]+)\t', line)]
        for lines in (target.shown(), made)]
    if how == 'some':
        got = [got[j] for j in in_order(want, got)]
    elif how == 'in':
        want = [want[j] for j in in_order(got, want)]
    return want, got

def updated(how, want, made, digits):
    """The block's lines brought up to date from what is made, each line whose
    masked form is unchanged kept, and a gap marked where lines are left out."""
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

def made_by(job):
    """What the recipe made on its page, as the page shows it (without make's
    lines, and paths without the folder): (status, lines, how it was made)."""
    r, c = job.recipe, job.copy
    status, text = c.built
    what = 'main.cpp' + ' with the recipe\'s diff' * bool(job.change)
    if job.sh:
        status, text = c.ran[[b for b in job.page.blocks if b.lang == 'sh'].index(job.sh)]
        what = 'the page\'s own run of its sh blocks'
        if status != 0:
            raise Fault(job.where, f'not checked, as the sh block {r.block} failed')
    what += f', built with --preset {shlex.join(r.build or [])}' * bool(r.build)
    shown = lambda text: [l.replace(c.folder + '/project/', '') for l in text.rstrip(
        '\n').split('\n') if not re.match(r'\[ *[0-9]+%\] |g?make(\[[0-9]+\])?: ', l)]
    if r.build and status != 0 and job.command:
        raise Fault(job.where, f'{what} does not build; mend the recipe, or main.cpp',
                    '\n'.join(shown(text)))
    if job.command:
        what += ', with its commands run'
        status, text = c.ran[c.commands.index(job.command)]
    return status, shown(text), what

def check(job, tools, mode, report):
    """One recipe's checks on one page: the block's update, if any, and where the
    tool's version differs, whether line numbers were compared."""
    r, where, block, target = job.recipe, job.where, job.mark.block, job.target
    added = {l[1:].strip() for _, h in job.change for l in h if l.startswith('+')}
    for line in block.lines() if block.lang == 'cpp' and job.change else ():
        if line.strip() not in added | {''}:
            report.add(Fault(where, 'the page shows a line that its recipe\'s diff does not '
                             'add; mend the block or the recipe\'s diff', line))
    if not job.copy:
        return None, None
    status, made, what = made_by(job)
    show = '\n'.join(made)
    if status != r.status and not (r.status == 'fails' and status != 0):
        report.add(Fault(where, f'{what} ends with status {status}, not {r.status}; mend the '
                         'recipe or the block it runs, or main.cpp', show))
    for pattern in [p for p in r.contains if not any(re.search(p, l) for l in made)]:
        report.add(Fault(where, f'nothing {what} makes matches {pattern}; mend the page, or '
                         'main.cpp', show))
    if not r.how:
        return None, None
    where += f', against {r.against}' * bool(r.against)
    differs = r.tool and tools.get(r.tool) != r.version
    if mode == 'show':
        report.say(f'== {where}: {what}\n' + f'(this machine has {r.tool} {tools.get(r.tool)}, '
                   f'the page quotes {r.version}: only line numbers are compared)\n' *
                   bool(differs) + show)
    fill = mode == 'update' and target.kind == 'code' and r.how != 'in' and not differs
    if not show.strip() or not ''.join(target.shown()).strip() and not fill:
        report.add(Fault(where, f'the {target.kind} block at line {target.line} shows nothing '
                         'to compare with what is made' if show.strip() else f'{what} made '
                         f'nothing to compare with the block at line {target.line}'))
        return None, None
    want, got = by_line_numbers(r.how, target, made) if differs else \
        COMPARE[r.how](target, made, r.digits)
    if want == got:
        return None, bool(want or got) if differs else None
    if fill:
        new = updated(r.how, target.lines(), made, r.digits)
        a, b = COMPARE[r.how](Block('code', 0, 0, text='\n'.join(new)), made, r.digits)
        if a == b:
            report.say(f'updated: {job.page.path}:{target.line}, the block that {where} '
                       'compares')
            return (target, new), None
    if mode == 'update':
        report.say(f'not updated: {job.page.path}:{target.line}: ' + (
            'what is made could not be put in the block' if fill else 'this machine lacks the '
            'tool\'s version that the page quotes' if differs else f'compare: {r.how} on a '
            f'{target.kind} block is mended by hand'))
    if r.how == 'in' and not differs and not want:
        report.add(Fault(where, f'none of what {what} made is in the {target.kind} block at '
                         f'line {target.line}', show))
        return None, None
    mend = {'text': 'the paragraph', 'table': 'the table'}.get(
        target.kind, 'the block (tests/check-pages.sh --update writes what is made)')
    report.add(Fault(where, f'the page shows (-) what is not made here (+) from {what}; mend '
                     f'{mend}, or main.cpp', '\n'.join(list(difflib.unified_diff(
                         want, got, lineterm=''))[2:]) + ('\nwhat is made, as masks show '
                         'it:\n' + '\n'.join(map(shape, made))) * (r.how != 'same')))
    return None, bool(want or got) if differs else None

def rewrite(path, updates):
    """The page with each updated block's lines between its fences."""
    with open(path, encoding='utf-8', newline='') as f:
        lines = f.read().split('\n')
    eol = '\r' if lines[0].endswith('\r') else ''
    for block, new in sorted(updates, key=lambda u: -u[0].line):
        opening, closing = lines[block.line - 1], lines[block.last - 1]
        if not all(re.match(r'[ \t]*(```|~~~)', l) for l in (opening, closing)):
            raise RuntimeError(f'{path}:{block.line}: the block is not between fences at lines '
                               f'{block.line} and {block.last}')
        indent = re.match(r'[ \t]*', opening)[0]
        lines[block.line:block.last - 1] = [(indent + l if l else l) + eol for l in new]
    with open(path, 'w', encoding='utf-8', newline='') as f:
        f.write('\n'.join(lines))

def version(tool):
    """The tool's major version here, or None."""
    said = run(['sh', '-c', f'{tool} --version'], '.')[1].split('\n')[0]
    return (re.findall(r'([0-9]+)\.[0-9.]+', said) or [None])[0]

def options(argv):
    p = argparse.ArgumentParser(prog='tests/check-pages.sh', description=__doc__.split('\n\n')[0],
                                epilog='Status: 0 when all passed, 1 when something failed, 2 '
                                'when the check itself broke or the options cannot be read.')
    mode = p.add_mutually_exclusive_group()
    mode.add_argument('--show', action='store_true', help='print what is made beside the page')
    mode.add_argument('--update', action='store_true', help='rewrite what is compared as same '
                      'or some from what is made, and say what was rewritten and what not')
    mode.add_argument('--self-test', action='store_true', help='run the check\'s own tests')
    p.add_argument('-k', metavar='NAME', help='check only the recipes whose names hold NAME, '
                   'on every page, with what they need')
    p.add_argument('pages', nargs='*', metavar='PAGE', help=f'a page ({", ".join(PAGES)})')
    if (args := p.parse_args(argv)).self_test and (args.k or args.pages):
        p.error('--self-test takes no -k and no PAGE')
    return args

def self_test():
    return subprocess.run([sys.executable, os.path.join(TOP, 'tests', 'check-pages-test.py')]
                          ).returncode

def main(argv, root=TOP, out=sys.stdout):
    args = options(argv)
    if args.self_test:
        return self_test()
    report = Report(out)
    os.chdir(root)
    # Reading, and refusing what cannot be read, before anything is made.
    paths = list(dict.fromkeys(args.pages or PAGES))
    try:
        read = {p: read_page(p, report) for p in dict.fromkeys([HOME, *paths])}
    except Fault as e:
        report.add(e)
        return 1
    pages = [read[p] for p in paths if p in read]
    with open('CMakePresets.json', encoding='utf-8') as f:
        presets = {p['name'] for p in json.load(f)['configurePresets'] if not p.get('hidden')}
    recipes = read_recipes(read[HOME], presets)
    if not (chosen := [n for n in recipes if args.k is None or args.k in n]):
        report.add(Fault(HOME, f'no recipe\'s name holds {args.k}' if args.k else 'no recipe'))
    for n in {n for c in chosen for n in needs(c, recipes)}:
        list(map(report.add, recipes[n].faults))
    with open('main.cpp', encoding='utf-8') as f:
        main_cpp, jobs = f.read(), []
    for page, mark in [(p, m) for p in pages for m in p.marks.values()]:
        if mark.name in recipes and (mark.name not in chosen or any(
                recipes[n].faults for n in needs(mark.name, recipes))):
            continue  # not asked for, or what is wrong with it is said already
        try:
            jobs.append(job_of(page, mark, recipes, main_cpp))
        except Fault as e:
            report.add(e)
    list(map(report.add, page_faults(pages, recipes, jobs) if args.k is None else ()))
    if report:
        report.say(f'{len(report)} of what the pages say cannot be read; nothing was made')
        return 1
    mode = 'show' if args.show else 'update' if args.update else 'check'
    return make_and_check(root, pages, jobs, mode, args.k is None, report)

def make_and_check(root, pages, jobs, mode, whole, report):
    """Makes what the jobs need, side by side, and checks each page with it."""
    tools = {t: version(t) for t in sorted({j.recipe.tool for j in jobs if j.recipe.tool})}
    work = os.path.join(root, 'build', 'page-check')
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    preload = os.path.join(work, 'run32.so') if os.path.isfile('tests/run32.cpp') and any(
        j.command for j in jobs) else None
    if preload:
        subprocess.run(['g++', '-shared', '-fPIC', '-O2', 'tests/run32.cpp', '-o', preload,
                        '-ldl'], check=True)
    # The pages' sh blocks (as far as a recipe reads them, under -k), then each
    # (change, build) once, with its commands in the pages' order.
    copies = {}
    for n, page in enumerate(pages):
        shs = [b for b in page.blocks if b.lang == 'sh']
        last = max([shs.index(j.sh) for j in jobs if j.page is page and j.sh] or [-1])
        if shs and (whole or last >= 0):
            copies[page.path] = Copy(root, os.path.join(work, f'page{n}'), commands=[
                b.text for b in (shs if whole else shs[:last + 1])])
    for job in jobs:
        if job.sh:
            job.copy = copies[job.page.path]
        elif job.recipe.build or job.command:
            job.copy = copies.setdefault((job.text, tuple(job.recipe.build or ())), Copy(
                root, os.path.join(work, f'v{len(copies)}'), job.text, job.recipe.build,
                preload=preload))
            if job.command and job.command not in job.copy.commands:
                job.copy.commands.append(job.command)
    with concurrent.futures.ThreadPoolExecutor(max(2, os.cpu_count() or 2)) as pool:
        pictures = {p.path: pool.submit(picture_faults, p) for p in pages if whole}
        # The sh blocks first, as they take longest; a fault of the check's own
        # stops it here.
        files = project_files(root)
        list(pool.map(lambda c: c.make(files), copies.values()))
    by_lines, by_status = [], []
    for page in pages:
        report.say(f'== {page.path}')
        c = copies.get(page.path, Copy(root, work))
        for b, (status, text) in zip([b for b in page.blocks if b.lang == 'sh'], c.ran):
            if status != 0:
                report.add(Fault(f'{page.path}:{b.line}', f'the sh block ends with status '
                                 f'{status}', '\n'.join(text.rstrip('\n').split('\n')[-20:])))
        if whole and c.unclean:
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
            if update and (updates.setdefault(update[0].line, update) or (0, 0))[1] != update[1]:
                report.add(Fault(f'{page.path}:{update[0].line}', 'two recipes that compare '
                                 'this block would write it differently; mend it by hand'))
                updates[update[0].line] = None
        list(map(report.add, pictures[page.path].result() if whole else ()))
        if any(updates.values()):
            rewrite(page.path, [u for u in updates.values() if u])
    have = ', '.join(f'{t} {v}' for t, v in tools.items())
    for jobs, what in ((by_lines, f'main.cpp\'s line numbers only, as this machine has {have}, '
                        'not the version the page quotes'), (by_status, 'nothing but their '
                        'status, as they name no line of main.cpp either')):
        if jobs:
            report.say(f'compared by {what}: {"; ".join(jobs)}')
    report.say(f'{len(report)} of what the pages give or show fail here; --show prints what '
               'is made' if report else 'the pages\' commands run, and show what is made here')
    return 1 if report else 0

if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv[1:]))
    except Exception:  # a fault of the check's own: never a pass
        traceback.print_exc()
        print('check-pages: the check itself broke (above); nothing was judged')
        sys.exit(2)
