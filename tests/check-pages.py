#!/usr/bin/env python3
"""Runs the commands that the learners' pages give, and checks what they show
of the program against what it does; tests/check-pages.sh starts it.

The pages are read as pandoc reads GitHub's Markdown.  CONTRIBUTING.md, under
"The page check", says what a page and its recipes may say: this file holds
to it.  Status: 0 when all passed, 1 when something failed, 2 when the check
itself broke, 3 when nothing failed but some of it could not be checked, for
want of a tool (under CI=true, that is a failure).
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

# Each English page, which holds the recipes, and its Korean counterpart,
# which names them beside blocks of its own.
PAIRS = (('README.md', 'README.ko.md'), ('TUTORIAL.md', 'TUTORIAL.ko.md'))
SHARED = ('diff', 'cpp', 'sh', 'bash', 'bat')  # the code both pages show alike
TIMEOUT = 600  # a command of a page's that runs this long has hung
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAME = r'[A-Za-z0-9._-]+'
GAP = '...'  # a line of its own where a block leaves lines out
NOT_CHECKED = 3  # the status when a tool is missing and nothing failed
# The Debian package that brings each tool the pages use, for what is said
# when one is missing.
PACKAGES = {'g++': 'g++', 'clang++': 'clang', 'gdb': 'gdb', 'qemu-i386': 'qemu-user',
            'iconv': 'libc-bin', 'cmake': 'cmake', 'git': 'git', 'pandoc': 'pandoc'}


class Fault(Exception):
    """What is wrong: where (page:line), what, and what shows it."""

    def __init__(self, place, message, detail=''):
        super().__init__(f'{place}: {message}')
        self.place, self.message, self.detail = place, message, detail


class Report(list):
    """What the check says, and the faults it found, each said once, in the
    order found."""

    def __init__(self, out):
        super().__init__()
        self.out = out

    def say(self, text):
        print(text, file=self.out)

    def add(self, fault):
        for f in self:
            if (f.place, f.message) == (fault.place, fault.message):
                return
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
        if self.kind == 'table':
            return self.cells
        if self.kind == 'text':
            return self.codes
        return [line for line in self.lines() if line.strip() != GAP]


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
    home: str  # the page of its pair that holds the recipes
    marks: dict  # NAME -> Mark, in the page's order
    blocks: list
    text: str
    tree: list  # as pandoc reads it


def lines_of(attr, where):
    """The first and last line that an element's data-pos attribute gives."""
    pos = [v for k, v in attr[2] if k == 'data-pos'][-1:]  # the last is its own
    ranges = re.findall(r'(\d+):\d+-(\d+):(\d+)', pos[0]) if pos else None
    if not ranges:
        return where
    last = int(ranges[-1][1])
    if ranges[-1][2] == '1':  # it ends at the start of the next line
        last -= 1
    return int(ranges[0][0]), last


def text_of(x):
    """The text of inline elements, backquoted code included."""
    if isinstance(x, list):
        return ''.join(text_of(i) for i in x)
    t, c = x['t'], x.get('c')
    if t in ('Space', 'SoftBreak', 'LineBreak'):
        return ' '
    if t == 'Str':
        return c
    if t in ('Code', 'Math', 'RawInline'):
        return c[-1]
    if not isinstance(c, list):
        return ''
    if t in ('Span', 'Link', 'Image', 'Quoted', 'Cite'):
        return text_of(c[1])
    return text_of(c)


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
    p = subprocess.run(['pandoc', '-f', dialect, '--preserve-tabs', '-t', 'json'],
                       input=text.encode(), check=True, capture_output=True)
    return json.loads(p.stdout)['blocks']


def flatten(blocks, where):
    """The page's blocks, and recipes, in order: a list comes whole, then its
    items'."""
    for b in blocks:
        t, c = b['t'], b.get('c')
        codes = [x['c'][1] for x in find(c, 'Code')]
        first, last = where
        if t in ('CodeBlock', 'Table'):
            first, last = lines_of(c[0], where)
        elif t == 'Header':
            first, last = lines_of(c[1], where)
        if t == 'Div':  # sourcepos wraps each block that takes no attributes
            yield from flatten(c[1], lines_of(c[0], where))
        elif t in ('BulletList', 'OrderedList', 'BlockQuote'):
            yield Block('list', first, last, codes=codes), first
            if t == 'OrderedList':
                items = c[1]
            elif t == 'BlockQuote':
                items = [c]
            else:
                items = c
            for item in items:
                yield from flatten(item, where)
        elif t == 'CodeBlock':
            yield Block('code', first, last, (c[0][1] or [''])[0], c[1]), first
        elif t == 'Table':
            cells = [text_of(row[1][0][4]).strip() for body in c[4] for row in body[3]]
            yield Block('table', first, last, cells=cells), first
        elif t == 'RawBlock' and c[0] == 'html' and looks_like_a_recipe(c[1]):
            yield c[1], first
        elif t in ('Para', 'Plain'):
            yield Block('text', first, last, codes=codes), first
        else:
            yield Block('other', first, last, codes=codes), first


def looks_like_a_recipe(comment):
    """Whether an HTML comment is, or was meant as, a recipe: its first word
    is check, or a word near it, in any case, before a colon."""
    m = re.match(r'<!--[ \t]*([A-Za-z]+)[ \t]*:', comment)
    return m is not None and difflib.SequenceMatcher(None, m[1].lower(), 'check').ratio() >= 0.6


def read_mark(text, line, path):
    """A <!-- check: --> comment as a Mark; a Fault where it cannot be read."""
    lines = text.rstrip('\n').split('\n')
    m = re.match(rf'<!-- check: ({NAME})[ \t]*(-->)?[ \t]*$', lines[0])
    alone = m is not None and m[2] is not None
    if m is None or alone != (len(lines) == 1) or not alone and lines[-1].strip() != '-->':
        raise Fault(f'{path}:{line}', 'cannot read this recipe: it is "<!-- check: NAME -->", '
                    'or that without "-->", its keys, and "-->" alone')
    return Mark(m[1], line, None if alone else lines[1:-1])


def read_page(path, home, report):
    """The page's blocks and recipes, as GitHub's Markdown shows them."""
    if not os.path.isfile(path):
        raise Fault(path, 'there is no such page')
    with open(path, encoding='utf-8') as f:
        text = f.read()
    tree = pandoc('gfm+sourcepos', text)
    marks, blocks, pending = {}, [], []
    for item, line in flatten(tree, (1, 1)):
        if isinstance(item, Block):
            blocks.append(item)
            for mark in pending:
                mark.block = item
            pending = []
            continue
        try:
            mark = read_mark(item, line, path)
        except Fault as e:
            report.add(e)
            continue
        if mark.name in marks:
            report.add(Fault(f'{path}:{line}', f'a second recipe named {mark.name} (the first '
                             f'is at line {marks[mark.name].line})'))
            continue
        marks[mark.name] = mark
        pending.append(mark)
    for mark in pending:
        report.add(Fault(f'{path}:{mark.line}', f'the recipe {mark.name} stands before no block'))
        del marks[mark.name]
    return Page(path, home, marks, blocks, text, tree)


@dataclass
class Recipe:
    name: str
    line: int
    page: str  # where it is written
    diffs: list = field(default_factory=list)  # a recipe's NAME, or runs of lines
    build: list = None  # the preset and its arguments
    run: str = None
    block: str = None  # run: block NAME
    status: object = 0  # a number, or 'fails'
    contains: list = field(default_factory=list)
    against: str = None
    because: str = None
    how: str = None
    digits: bool = False
    tool: str = None
    version: str = None
    faults: list = field(default_factory=list)

    def names(self):
        """The recipes this one takes something from."""
        out = [d for d in self.diffs if isinstance(d, str)]
        for name in (self.block, self.against):
            if name and name != self.name:
                out.append(name)
        return out

    def set(self, key, m):
        """Takes KEY's value, which its pattern in KEYS matched as M."""
        value = m[0]
        if key == 'diff':
            self.diffs.append(m[1] or [])
        elif key == 'run' and re.fullmatch(rf'block([ \t]+{NAME})?', value):
            self.block = value[5:].strip() or self.name
        elif key == 'compare':
            self.how, self.digits, self.tool, self.version = m[1], bool(m[2]), m[3], m[4]
        elif key == 'contains':
            self.contains.append(value)
        elif key == 'build':
            self.build = shlex.split(value)
        elif key == 'status' and value != 'fails':
            self.status = int(value)
        else:
            setattr(self, key, value)


# Each key, with what its value must be, as a pattern and in words.  Only
# diff: and contains: may stand more than once.
KEYS = {
    'diff': (rf'({NAME})?', 'a recipe\'s name, or nothing and the diff\'s lines after it'),
    'build': (r'\S.*', 'a preset and its arguments'),
    'run': (r'.+', 'a command, or block and perhaps a name'),
    'status': (r'fails|1?[0-9]{1,2}|2[0-4][0-9]|25[0-5]', 'a number from 0 to 255, or fails'),
    'contains': (r'.+', 'a regular expression'),
    'against': (NAME, 'a recipe\'s name'),
    'because': (r'\S.*', 'why the recipe runs a command that its page does not give'),
    'compare': (r'(same|some|in)(,[ \t]*digits)?(?:,[ \t]*(g\+\+|clang\+\+|gdb)[ \t]+'
                r'([0-9]+))?', 'same, some or in, then perhaps ", digits", then perhaps '
                '", TOOL VERSION" (g++, clang++ or gdb)'),
}
REPEATABLE = ('diff', 'contains')


def is_diff_line(line):
    return line[:1] in ('-', '+', ' ', '') or line.startswith('@@')


def read_key(r, line, given, presets):
    """Sets the key that LINE gives on R, and returns it; a Fault where the
    key or its value cannot be taken."""
    m = re.fullmatch(r'([a-z]+):[ \t]*(.*?)[ \t]*', line)
    if not m:
        raise Fault(None, f'cannot read "{line}": a key is a word and a colon, and a diff\'s '
                    'lines follow diff:')
    key, value = m.groups()
    if key not in KEYS:
        raise Fault(None, f'no key {key}: ({", ".join(KEYS)})')
    if key in given and key not in REPEATABLE:
        raise Fault(None, f'{key}: is given twice (at line {given[key]} too)')
    pattern, words = KEYS[key]
    if not (m := re.fullmatch(pattern, value)):
        raise Fault(None, f'{key}: is {words}, not "{value}"')
    if key == 'build' and value.split()[0] not in presets:
        raise Fault(None, f'build: {value}: no preset of CMakePresets.json is named so '
                    f'({", ".join(sorted(presets))})')
    if key == 'contains':
        try:
            re.compile(value)
        except re.error as e:
            raise Fault(None, f'contains: {value} is no regular expression ({e})')
    r.set(key, m)
    return key


def read_recipe(mark, page, presets):
    """The recipe's keys, each checked; what cannot be read goes to its faults."""
    r = Recipe(mark.name, mark.line, page)
    given = {}  # each key, and the line it stands on
    diff_lines = None  # where the lines of the diff: before them go
    key = None  # the last key read
    for n, line in enumerate(mark.body, mark.line + 1):
        if key == 'run' and (r.run or '').endswith('\\'):
            r.run += '\n' + line
            continue
        if diff_lines is not None and is_diff_line(line):
            diff_lines.append(line)
            continue
        diff_lines = None
        try:
            key = read_key(r, line, given, presets)
        except Fault as e:
            r.faults.append(Fault(f'{page}:{n}', f'recipe {r.name}: {e.message}'))
            key = None
            if line.startswith('diff:'):
                diff_lines = []  # its lines are not read as keys, nor kept
            continue
        given[key] = n
        if key == 'diff' and isinstance(r.diffs[-1], list):
            diff_lines = r.diffs[-1]
            diff_lines.append(n + 1)  # where its lines begin, then the lines
    for i, d in enumerate(r.diffs):
        if isinstance(d, list):
            try:
                r.diffs[i] = hunks(d[1:], f'{page}:{d[0]}')
            except Fault as e:
                r.faults.append(Fault(e.place, f'recipe {r.name}: {e.message}', e.detail))
    here = f'{page}:{r.line}'
    if r.against and not r.how:
        r.faults.append(Fault(here, f'recipe {r.name}: against: names what to compare with, '
                              'but there is no compare:'))
    judged = r.how or r.contains or r.status != 0
    if judged and not (r.run or r.block or r.build):
        r.faults.append(Fault(here, f'recipe {r.name}: status:, contains: and compare: judge '
                              'what is made, and it makes nothing'))
    return r


def read_recipes(homes, presets):
    """The recipes of the pages that hold them, with every name they give
    checked."""
    recipes = {}
    for page in homes:
        for mark in page.marks.values():
            if mark.name in recipes:
                first = recipes[mark.name]
                first.faults.append(Fault(f'{page.path}:{mark.line}', f'a second recipe named '
                                          f'{mark.name} (the first is at {first.page}:'
                                          f'{first.line})'))
            elif mark.body:
                recipes[mark.name] = read_recipe(mark, page.path, presets)
            else:
                recipes[mark.name] = Recipe(mark.name, mark.line, page.path)
    for r in recipes.values():
        here = f'{r.page}:{r.line}'
        for name in r.names():
            if name not in recipes or recipes[name].page != r.page:
                r.faults.append(Fault(here, f'recipe {r.name} names {name}, which is no recipe '
                                      f'of {r.page}'))
        loop = cycle(r.name, recipes, ())
        if loop and loop[0] == r.name:
            r.faults.append(Fault(here, f'recipe {r.name} names itself: ' + ' -> '.join(loop)))
    return recipes


def cycle(name, recipes, path):
    """The names through which NAME's diffs lead back to one of them, or None."""
    if name in path:
        return path[path.index(name):] + (name,)
    for d in recipes[name].diffs:
        if isinstance(d, str) and d in recipes:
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


def hunks(lines, place):
    """A diff's runs of lines, split at @@, as (place, lines)."""
    runs = re.split(r'(?m)\n?^@@.*$\n?', '\n'.join(lines))
    out = [(place, h.split('\n')) for h in runs if h]
    if not out:
        raise Fault(place, 'diff: has no lines after it')
    for _, h in out:
        if not any(line[:1] in ('-', ' ', '') for line in h):
            raise Fault(place, 'a run of this diff has only + lines, so nothing in main.cpp '
                        'says where they go; give it a line of context', '\n'.join(h))
    return out


def change_of(r, page, recipes, where):
    """The runs of lines that recipe R changes on PAGE, those it takes first;
    WHERE is the recipe that takes them."""
    if r.name not in page.marks:
        raise Fault(where, f'diff: {r.name}, but this page has no <!-- check: {r.name} -->')
    block = page.marks[r.name].block
    if not r.diffs:
        if block.lang == 'diff':
            return hunks(block.lines(), f'{page.path}:{block.line}')
        return []
    out = []
    for d in r.diffs:
        taken = change_of(recipes[d], page, recipes, where) if isinstance(d, str) else d
        if not taken:
            raise Fault(f'{r.page}:{r.line}', f'recipe {r.name}: diff: {d} names a recipe that '
                        'makes no change')
        out += taken
    return out


def lacking_line(text, h):
    """What to say of a run of a diff that TEXT does not hold."""
    said = '\n'.join(h)
    lines = text.splitlines(True)
    for line in h:
        if line[:1] in ('-', ' ') and line[1:] + '\n' not in lines:
            lacking = line[1:]
            holds = [f'main.cpp:{n}:{x}' for n, x in enumerate(text.split('\n'), 1)
                     if lacking.strip() and lacking.strip() in x]
            said += f'\nmain.cpp has no line "{lacking}"'
            if holds:
                said += '; these hold its words:\n' + '\n'.join(holds)
            break
    return said


def apply(text, change):
    """TEXT with the change made; each run must stand once in TEXT."""
    for place, h in change:
        old = ''.join(line[1:] + '\n' for line in h if line[:1] in ('-', ' ', ''))
        found = [m.start() for m in re.finditer('(?m)^(?=' + re.escape(old) + ')', text)]
        if len(found) > 1:
            at = ', '.join(str(text.count('\n', 0, i) + 1) for i in found)
            raise Fault(place, f'this diff: these lines stand {len(found)} times in main.cpp '
                        f'(at lines {at}); give them a line of context', '\n'.join(h))
        if not found:
            raise Fault(place, 'this diff: main.cpp does not hold these lines together; mend '
                        'the diff, or main.cpp', lacking_line(text, h))
        new = ''.join(line[1:] + '\n' for line in h if line[:1] in ('+', ' ', ''))
        text = text[:found[0]] + new + text[found[0] + len(old):]
    return text


# The shell's own commands, which need no tool, and its words after which a
# command begins.
BUILTINS = {'[', '[[', 'alias', 'break', 'cd', 'continue', 'echo', 'eval', 'exec', 'exit',
            'export', 'false', 'local', 'printf', 'pwd', 'read', 'return', 'set', 'shift',
            'source', 'test', 'true', 'type', 'ulimit', 'umask', 'unset', 'wait'}
KEYWORDS = {'!', '{', 'do', 'elif', 'else', 'if', 'then', 'time', 'until', 'while'}
# Its words that start no command, nor are one: what follows them, up to
# the next separator, is theirs.
RESERVED = {'}', 'case', 'done', 'esac', 'fi', 'for', 'function', 'select'}


def tools_of(command):
    """The programs that a bash command starts by name, in order; a
    here-document's lines are its program's input, not commands."""
    text = re.sub(r'''<<-?[ \t]*(['"]?)(\w+)\1([^\n]*)\n.*?^[ \t]*\2[ \t]*$''', r'\3',
                  command, flags=re.S | re.M)
    text = text.replace('\\\n', ' ').replace('\n', ' ; ')
    lexer = shlex.shlex(text, posix=True, punctuation_chars=True)
    lexer.whitespace_split = True
    try:
        words = list(lexer)
    except ValueError:  # an unclosed quotation: what can be read is taken
        words = text.split()
    out, at_start, redirect = [], True, False
    for word in words:
        if redirect:
            redirect = False
        elif set(word) <= set(';|&()'):
            at_start = True
        elif re.fullmatch(r'[0-9]*[<>]+&?|&>+', word):
            redirect = True
        elif not at_start or word in KEYWORDS:
            pass
        elif word in RESERVED:
            at_start = False
        elif not re.match(r'[A-Za-z_][A-Za-z0-9_]*=', word):
            at_start = False
            if '/' not in word and word not in BUILTINS and word not in out:
                out.append(word)
    if re.search(r'(^|\s)-m32(\s|$)', command) and 'qemu-i386' not in out:
        out.append('qemu-i386')  # where the machine runs no 32-bit program
    return out


def missing(tools):
    return [t for t in tools if shutil.which(t) is None]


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
    tools: list = field(default_factory=list)  # the programs it needs


def job_of(page, mark, recipes, main_cpp):
    """What MARK's recipe makes on PAGE, every block it uses checked."""
    r = recipes.get(mark.name)

    def refuse(message):
        raise Fault(f'{page.path}:{mark.line}', message)

    def block_of(name, key):
        if name not in page.marks:
            refuse(f'recipe {r.name}: {key} {name}, but this page has no <!-- check: {name} -->')
        return page.marks[name].block

    if r is None or r.page != page.home:
        refuse(f'{page.home} has no recipe {mark.name}')
    if page.path != page.home and mark.body is not None:
        refuse(f'{mark.name} holds keys, but a recipe is written once, in {page.home}; here '
               f'write only <!-- check: {mark.name} -->')
    if mark.block.kind == 'list':
        refuse(f'recipe {r.name} stands before a whole list or quotation; put it in the item '
               'that shows what it makes')
    job = Job(page, mark, r, change_of(r, page, recipes, f'{page.path}:{mark.line}'),
              command=r.run,
              where=f'{page.path}:{mark.line}: {r.name}')
    job.text = apply(main_cpp, job.change)
    if r.block:
        b = block_of(r.block, 'run: block')
        if b.lang not in ('sh', 'bash'):
            refuse(f'recipe {r.name}: run: block {r.block} names no sh or bash block')
        if b.lang == 'sh' and (job.change or r.build):
            refuse(f'recipe {r.name}: run: block {r.block} names an sh block, which runs '
                   'unchanged in the page\'s run, so it takes no diff: or build:')
        if b.lang == 'sh':
            job.sh = b
        else:
            job.command = b.text
    if r.how:
        job.target = block_of(r.against, 'against:') if r.against else mark.block
        kinds = {'same': ('code', 'table'), 'some': ('code',), 'in': ('code', 'text')}[r.how]
        if job.target.kind not in kinds:
            refuse(f'recipe {r.name}: compare: {r.how} compares a {" or ".join(kinds)} block, '
                   f'and the {job.target.kind} block at line {job.target.line} is not one')
    if r.build:
        job.tools.append('cmake')
    job.tools += tools_of(job.command or '')
    return job


def commands_of(page, recipes):
    """What the recipes that a page names run there: their own commands, and
    the page's blocks they name."""
    out = []
    for name in page.marks:
        r = recipes.get(name)
        if r is None or r.page != page.home:
            continue
        if r.run:
            out.append(r.run)
        if r.block in page.marks:
            out.append(page.marks[r.block].block.text)
    return out


def page_faults(pages, recipes, pairs, names, files):
    """A recipe a page does not name, a bash block no recipe runs, what the
    two pages of a pair show differently, and what a page gives that is not
    so: a link, a command, a name of the project's."""
    for page in pages:
        lacking = [n for n, r in recipes.items() if r.page == page.home and n not in page.marks]
        if lacking:
            yield Fault(page.path, f'it names no block for these recipes of {page.home}: '
                        f'{", ".join(lacking)}; name each, <!-- check: NAME -->')
        run = commands_of(page, recipes)
        for b in page.blocks:
            if b.lang == 'bash' and b.text not in run:
                yield Fault(f'{page.path}:{b.line}', 'no recipe runs this bash block; give it one')
    by_path = {p.path: p for p in pages}
    for page in pages:
        if page.path != page.home and page.home in by_path:
            yield from code_faults(by_path[page.home], page)
            yield from pair_faults(by_path[page.home], page, pairs)
        yield from link_faults(page, pairs, files)
        yield from quote_faults(page, names, files)
        ran = [b.text for b in page.blocks if b.lang in ('sh', 'bat')]
        yield from command_faults(page, ran + commands_of(page, recipes))
        yield from own_command_faults(page, recipes)
        yield from line_quote_faults(page)


def code_faults(one, other):
    """Where the code blocks of a pair's pages differ, comments aside: the first."""
    shown = [[b for b in p.blocks if b.lang in SHARED] for p in (one, other)]
    for a, b in zip(*shown):
        if (a.lang, uncommented(a)) != (b.lang, uncommented(b)):
            diff = list(difflib.unified_diff(uncommented(a), uncommented(b), lineterm=''))[2:]
            yield Fault(f'{other.path}:{b.line}', f'this {b.lang} block is not the {a.lang} '
                        f'block of {one.path}:{a.line}, comments aside', '\n'.join(diff))
            return
    if len(shown[0]) != len(shown[1]):
        page, more = max(zip((one, other), shown), key=lambda x: len(x[1]))
        yield Fault(f'{page.path}:{more[min(map(len, shown))].line}', 'the other page shows no '
                    'code block here; show the same code on both pages')


# Where a comment starts, in each language of code that the pages show.
SHELL_COMMENT = r'^\s*#|\s+#(?=\s|$)'
COMMENT = {'cpp': r'\s*//', 'diff': r'\s*//', 'bat': r'^\s*(?:rem\b|::)', 'sh': SHELL_COMMENT,
           'bash': SHELL_COMMENT}


def uncommented(block):
    """A code block's lines without its comments."""
    comment = COMMENT.get(block.lang, SHELL_COMMENT)
    lines = [re.sub(f'(?:{comment}).*$', '', line, flags=re.I).rstrip()
             for line in block.lines()]
    return [line for line in lines if line.strip() not in ('', '-', '+')]


def run(command, cwd, preload=None):
    """Status and what COMMAND printed on both streams."""
    # The pages show what a UTF-8 terminal shows (g++'s quotation marks among
    # it), the tools must read a folder's Hangul in any locale, and builds made
    # here say the compiler's words between make's lines alone.
    env = dict(os.environ, LC_ALL='C.UTF-8', CMAKE_GENERATOR='Unix Makefiles')
    if preload:  # by its name alone, as a folder's spaces would split LD_PRELOAD
        env.update(LD_PRELOAD=os.path.basename(preload),
                   LD_LIBRARY_PATH=os.path.dirname(preload))
    try:
        p = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
    except subprocess.TimeoutExpired as t:
        said = (t.output or b'').decode('utf-8', 'replace')
        return 124, said + f'\n(stopped after {TIMEOUT} s)'
    return p.returncode, p.stdout.decode('utf-8', 'replace')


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
            if d == root:
                dirs[:] = [x for x in dirs if x not in ('build', '.git')]
            files += [os.path.relpath(os.path.join(d, f), root) for f in names]
    # Not those deleted from the work tree.
    return [f for f in files if f and os.path.lexists(os.path.join(root, f))]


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
        sh = self.main_cpp is None
        if sh:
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
        if self.built[0] == 0:
            shell = ['bash', '-o', 'pipefail'] + (['-eu'] if sh else [])
            for command in self.commands:
                self.ran.append(run(shell + ['-c', command], project, self.preload))
        if sh:
            self.unclean = git('status', '--porcelain', cwd=project)


def picture_count(text, tree):
    """How many pictures the page's text gives, as "![", outside code and
    comments, unescaped: its marks, less those that its code holds."""
    def marks(x):
        return len(re.findall(r'(?<!\\)!\[', x))

    count = marks(re.sub(r'<!--.*?-->', '', text, flags=re.S))
    for kind in ('CodeBlock', 'Code'):
        for c in find(tree, kind):
            count -= marks(c['c'][1])
    return max(count, 0)


def picture_faults(page):
    """Pictures pandoc does not show, and numbers their texts give that they do not."""
    # Older readers, such as the one a teacher makes a handout with, take a
    # bracket in a picture's text for the start of a link.
    faults = []
    count = picture_count(page.text, page.tree)
    for dialect in ('gfm+sourcepos', 'markdown') if count else ():
        n = len(list(find(pandoc(dialect, page.text), 'Image')))
        if n != count:
            faults.append(Fault(page.path, f'pandoc -f {dialect.split("+")[0]} shows {n} of its '
                                f'{count} pictures as pictures'))
    for image in find(page.tree, 'Image'):
        src = image['c'][2][0]
        if not src.endswith('.svg'):
            continue
        line, text = lines_of(image['c'][0], (0,))[0], text_of(image['c'][1])
        path = os.path.join(os.path.dirname(os.path.abspath(page.path)), src)
        if not os.path.isfile(path):
            continue  # the link's fault, said before anything was made
        with open(path, encoding='utf-8') as f:
            drawn = set(re.findall(r'[0-9]+', re.sub(r'<[^>]*>', ' ', f.read())))
        for number in sorted(set(re.findall(r'[0-9]+', text)) - drawn):
            faults.append(Fault(f'{page.path}:{line}', f'the text of the picture {src} gives '
                                f'{number}, which the picture does not show '
                                '(pictures/make-pictures.cmake)'))
    return faults


# What the pages say between their blocks: in backquotes, in numbers, in
# links and pictures, and in the comments of code blocks.

@dataclass
class Section:
    """A heading of a page, and what the text under it, to the next heading,
    says that is not words."""
    title: str
    line: int
    codes: list = field(default_factory=list)  # (text, line), in order
    numbers: list = field(default_factory=list)
    links: list = field(default_factory=list)
    pictures: list = field(default_factory=list)
    comments: list = field(default_factory=list)  # a list of each comment's, by code block


def position(attr):
    """The line that an element's data-pos attribute gives, or None."""
    for key, value in attr[2]:
        m = re.match(r'\D*(\d+):\d+', value) if key == 'data-pos' else None
        if m:
            return int(m[1])
    return None


def comments_of(block):
    """What each comment of a code block gives beyond words: its numbers and
    the code in it, such as c[0], $c or multiplication_matrices."""
    if block.lang not in COMMENT:
        return []
    out = []
    for line in block.text.split('\n'):
        m = re.search(f'(?:{COMMENT[block.lang]})\\s?(.*)$', line, flags=re.I)
        if not m:
            continue
        tokens = []
        for run_ in re.findall(r'[!-~]+', m[1]):
            run_ = run_.strip('.,:;!?"\'')
            enclosed = run_.startswith('(') and run_.endswith(')')
            if enclosed or run_.count('(') != run_.count(')'):
                run_ = run_.strip('()')
            if re.search(r'[0-9_\[\]()$*@=<>&]', run_):
                tokens.append(run_)
        out.append(sorted(tokens))
    return out


def sections_of(page, words=()):
    """The page's sections, each with what it says that is not words (and
    not the digits of WORDS)."""
    sections = [Section('(the top)', 1)]
    line = [1]

    def inline(x):
        if isinstance(x, list):
            for i in x:
                inline(i)
            return
        if not isinstance(x, dict):
            return
        t, c = x.get('t'), x.get('c')
        here = sections[-1]
        if t == 'Span' and position(c[0]):
            line[0] = position(c[0])
        if t == 'Code':
            here.codes.append((c[1], line[0]))
        elif t == 'Str' and not any(c.lstrip('(').startswith(w) for w in words):
            here.numbers += [(n, line[0]) for n in re.findall(r'[0-9]+(?:\.[0-9]+)*', c)]
        elif t == 'Link':
            here.links.append((c[2][0], line[0]))
        elif t == 'Image':
            here.pictures.append((c[2][0], line[0]))
        if t not in ('Code', 'Str', 'RawInline') and isinstance(c, list):
            inline(c)

    def block(x):
        if isinstance(x, list):
            for i in x:
                block(i)
            return
        if not isinstance(x, dict):
            return
        t, c = x.get('t'), x.get('c')
        if t == 'Header':
            sections.append(Section(text_of(c[2]).strip(), position(c[1]) or line[0]))
            line[0] = sections[-1].line
            inline(c[2])
        elif t == 'CodeBlock':
            lang = (c[0][1] or [''])[0]
            sections[-1].comments.append(comments_of(Block('code', 0, 0, lang, c[1])))
        elif t == 'RawBlock':
            pass
        elif t in ('Para', 'Plain'):
            inline(c)
        elif t == 'Div':
            line[0] = position(c[0]) or line[0]
            block(c[1])
        elif isinstance(c, list):
            for i in c:
                if isinstance(i, dict) and i.get('t') in INLINES:
                    inline(i)
                else:
                    block(i)

    block(page.tree)
    return sections


INLINES = {'Str', 'Space', 'SoftBreak', 'LineBreak', 'Code', 'Emph', 'Strong', 'Link', 'Image',
           'Span', 'Quoted', 'RawInline', 'Strikeout', 'Superscript', 'Subscript', 'SmallCaps',
           'Math', 'Note', 'Cite', 'Underline'}


def first_of(items, others):
    """Each text that stands more often among ITEMS than among OTHERS, both
    (text, line), with the line where it first stands."""
    mine, theirs = [t for t, _ in items], [t for t, _ in others]
    out = {}
    for text, line in items:
        if text not in out and mine.count(text) > theirs.count(text):
            out[text] = line
    return list(out.items())


def heading_ids(path):
    """The anchors that GitHub makes of a page's headings, in order (pandoc's
    gfm reader makes the same)."""
    with open(path, encoding='utf-8') as f:
        return [b['c'][1][0] for b in pandoc('gfm', f.read()) if b['t'] == 'Header']


def resolve(page, target, pairs):
    """Where a link of PAGE goes, as it reads on either page of a pair: a
    page by its pair and language (the same as PAGE's, or the other), a
    heading by its place among the page's headings, a file by its path with
    its language left out; with what keeps it from landing, or None."""
    if re.match(r'[a-z]+:', target):
        return target, None  # on the web, which the check does not reach
    path, _, anchor = target.partition('#')
    path = os.path.normpath(os.path.join(os.path.dirname(page.path), path or
                                         os.path.basename(page.path)))
    if not os.path.exists(path):
        return target, f'there is no file {path}'
    key = re.sub(r'\.(en|ko)\.', '.‹language›.', path)
    for pair in pairs:
        if path in pair:
            mine = next((p.index(page.path) for p in pairs if page.path in p), 0)
            key = f'{pair[0]}, in {"the same" if pair.index(path) == mine else "the other"} ' \
                'language'
    if anchor:
        ids = heading_ids(path) if path.endswith('.md') else []
        if anchor not in ids:
            return target, f'{path} has no heading whose anchor is #{anchor}'
        key += f', heading {ids.index(anchor) + 1}'
    return key, None


def link_faults(page, pairs, files):
    """Links that do not land: on a heading the page has, or a file of the
    project's."""
    for section in sections_of(page):
        for target, line in section.links + section.pictures:
            _, why = resolve(page, target, pairs)
            path = os.path.normpath(os.path.join(os.path.dirname(page.path),
                                                 target.partition('#')[0]))
            if why is None and target.partition('#')[0] and not re.match(r'[a-z]+:', target) \
                    and not any(f == path or f.startswith(path + '/') for f in files):
                why = f'{path} is not one of the project\'s files'
            if why:
                yield Fault(f'{page.path}:{line}', f'the link {target} does not land: {why}')


def differences(page):
    """What the page gives and its English page does not, on purpose, from
    the lines of its comment "<!-- differs from ... -->": "`TEXT` for `TEXT`:
    why", a backquoted text in place of the English one; "`TEXT`: why", one
    of its own; "WORD: why", a word whose digits are not numbers (16진수).
    As (its own texts, the English texts they stand for, the words)."""
    m = re.search(r'<!-- differs from [^\n]*\n(.*?)-->', page.text, flags=re.S)
    own, english, words = [], [], []
    for line in m[1].strip().split('\n') if m else ():
        line = line.strip()
        m2 = re.fullmatch(r'`([^`]+)`(?: for `([^`]+)`)?: \S.*', line)
        word = re.fullmatch(r'(\S*[0-9]\S*): \S.*', line)
        if m2:
            own.append(m2[1])
            if m2[2]:
                english.append(m2[2])
        elif word:
            words.append(word[1])
        else:
            raise Fault(page.path, f'cannot read "{line}" in "<!-- differs from": each line is '
                        '`TEXT` for `TEXT`: why, `TEXT`: why, or WORD: why')
    return own, english, words


def pair_faults(one, other, pairs):
    """Where the two pages of a pair say different things that are not words,
    section by section."""
    try:
        meant, unmeant, words = differences(other)
    except Fault as e:
        yield e
        return
    a, b = sections_of(one), sections_of(other, words)
    if len(a) != len(b):
        yield Fault(other.path, f'it has {len(b) - 1} headings, and {one.path} has {len(a) - 1}; '
                    'give both pages the same sections, in the same order',
                    '\n'.join(difflib.unified_diff([s.title for s in a], [s.title for s in b],
                                                   one.path, other.path, lineterm='')))
        return
    for x, y in zip(a, b):
        where = f'{other.path}:{y.line}'
        for what in ('codes', 'numbers', 'links', 'pictures'):
            mine, theirs = getattr(x, what), getattr(y, what)
            if what in ('links', 'pictures'):  # by where they land
                mine = [(resolve(one, t, pairs)[0], n) for t, n in mine]
                theirs = [(resolve(other, t, pairs)[0], n) for t, n in theirs]
            extra = [(t, n) for t, n in first_of(theirs, mine) if t not in meant]
            lacking = [(t, n) for t, n in first_of(mine, theirs) if t not in unmeant]
            if extra or lacking:
                detail = [f'+ {t} (from {other.path}:{n})' for t, n in extra]
                detail += [f'- {t} (from {one.path}:{n})' for t, n in lacking]
                yield Fault(where, f'the section "{y.title}" gives {WHAT[what]} that the section '
                            f'"{x.title}" of {one.path}:{x.line} does not (+), or lacks its (-)',
                            '\n'.join(detail))
        for n, (c, d) in enumerate(zip(x.comments, y.comments), 1):
            if sorted(sum(c, [])) != sorted(sum(d, [])):
                yield Fault(where, f'in the section "{y.title}", the comments of code block {n} '
                            f'give other code or numbers than in {one.path}:{x.line}',
                            f'{one.path}: {sorted(sum(c, []))}\n{other.path}: '
                            f'{sorted(sum(d, []))}')


WHAT = {'codes': 'backquoted texts', 'numbers': 'numbers', 'links': 'links',
        'pictures': 'pictures'}


# The programs a learner types on Linux or macOS: a backquoted text of the
# prose that starts with one of them (or with ./ or build/) and goes on is a
# command, and must be one that the page runs.  Commands for Windows stand
# in bat blocks, which do not run here: a backquoted command that a bat block
# holds is Windows', and is not run either.
# git is not among them: its commands act on the learner's own clone (and
# git clone on the network), which a page's sh blocks keep clean in theirs.
COMMANDS = {'bash', 'clang++', 'cmake', 'ctest', 'echo', 'g++', 'gdb', 'grep', 'iconv',
            'qemu-i386'}
WINDOWS = re.compile(r'%\w+%|\\')  # a variable of cmd's, or a path of Windows'
PROJECT_FILE = re.compile(r'[\w.-]*[A-Za-z][\w.-]*(/[\w.-]+)+/?|'
                          r'[\w/.-]+\.(cpp|md|txt|cmake|json|sh|py|svg)')


def words_of(text):
    return ' '.join(text.replace('\\\n', ' ').split())


def command_faults(page, run):
    """Backquoted commands of the prose that the page does not run as given:
    RUN holds what it runs (its sh blocks, and the commands of its recipes)
    and its bat blocks."""
    run = [words_of(text) for text in run]
    for section in sections_of(page):
        for code, line in section.codes:
            try:
                words = shlex.split(code)
            except ValueError:
                words = code.split()
            while words and re.match(r'[A-Za-z_][A-Za-z0-9_]*=', words[0]):
                words = words[1:]
            if len(words) < 2 or WINDOWS.search(code) or not (
                    words[0] in COMMANDS or words[0].startswith(('./', 'build/'))):
                continue
            if not any(words_of(code) in text for text in run):
                yield Fault(f'{page.path}:{line}', f'the command `{code}` is run by no recipe, '
                            'nor any sh block of the page: give it in a block that a recipe '
                            'runs, or as part of one')


def own_command_faults(page, recipes):
    """Recipes that run a command the page does not give, and do not say why."""
    given = [words_of(b.text) for b in page.blocks if b.lang in ('sh', 'bash')]
    given += [words_of(code) for s in sections_of(page) for code, _ in s.codes]
    for name, mark in page.marks.items():
        r = recipes.get(name)
        if r and r.page == page.home and r.run and not r.because and \
                not any(words_of(r.run) in text for text in given):
            yield Fault(f'{page.path}:{mark.line}: {name}', 'it runs a command that the page '
                        'does not give; run the page\'s block (run: block NAME), or say why '
                        'with because:', r.run)


def project_names(root):
    """The names a page may quote of the project: its presets, their display
    names, and its tests."""
    with open(os.path.join(root, 'CMakePresets.json'), encoding='utf-8') as f:
        presets = json.load(f)
    names = {p['name'] for kind in ('configurePresets', 'buildPresets', 'testPresets')
             for p in presets.get(kind, ()) if not p.get('hidden')}
    shown = {p['displayName'] for p in presets.get('configurePresets', ()) if 'displayName' in p}
    tests = set()
    path = os.path.join(root, 'tests', 'CMakeLists.txt')
    if os.path.isfile(path):
        with open(path, encoding='utf-8') as f:
            text = f.read()
        tests = set(re.findall(r'add_(?:check|pe_check|missing|skipped)\(([a-z][\w.]*)', text))
        tests |= set(re.findall(r'add_test\(NAME ([a-z][\w.]*)', text))
    return names, shown, tests


def quote_faults(page, names, files):
    """What the page quotes of the project that the project does not hold:
    a preset, a preset's display name, a test, a file."""
    presets, shown, tests = names
    text = re.sub(r'<!--.*?-->', '', page.text, flags=re.S)

    def place(snippet):  # where the page holds it
        at = page.text.find(snippet)
        return f'{page.path}:{page.text.count(chr(10), 0, at) + 1}' if at >= 0 else page.path

    for m in re.finditer(r'--preset[ =]([\w-]+)|`([\w-]+)` (?:preset|(?:구성 )?사전 설정)', text):
        name = m[1] or m[2]
        if name not in presets:
            yield Fault(place(m[0]), f'it names the preset {name}, which CMakePresets.json does '
                        f'not have ({", ".join(sorted(presets))})')
    for m in re.finditer(r'(?:display name|표시 이름)[^"]{0,40}"([^"]+)"|'
                         r'"([^"]+)"[^"]{0,20}(?:display name|표시 이름)', text):
        name = ' '.join((m[1] or m[2]).split())
        if name not in shown:
            yield Fault(place(m[0]), f'it gives "{name}" as a preset\'s display name, which no '
                        'preset of CMakePresets.json has')
    for m in re.finditer(r"-R '\^?([\w.]+)\$?'", text):
        if not any(re.search(m[1], t) for t in tests):
            yield Fault(place(m[0]), f'it names the test {m[1]}, which tests/CMakeLists.txt does '
                        'not add')
    for section in sections_of(page):
        for code, line in section.codes:
            if not PROJECT_FILE.fullmatch(code) or code.startswith('build/'):
                continue
            path = code.rstrip('/')
            if not any(f == path or f.startswith(path + '/') for f in files) and \
                    not any(fnmatch_test(code, t) for t in tests):
                yield Fault(f'{page.path}:{line}', f'it quotes `{code}`, which is neither a file '
                            'of the project nor a test of tests/CMakeLists.txt')


def fnmatch_test(code, test):
    return re.fullmatch(re.escape(code).replace(r'\*', '.*'), test) is not None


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
        hex_digits = m[1] or m[2]
        value = int(hex_digits, 16)
        n = next((n for n, b in enumerate(bases, 1) if abs(value - b) <= NEAR), None)
        if n is None:
            bases.append(value)
            n = len(bases)
        width = ''
        if digits:
            width = ':8' if len(hex_digits) <= 8 else ':16'
        distance = value - bases[n - 1]
        text = f'‹{n}{width}›'
        if distance:
            text += f'{"+" if distance > 0 else "-"}{abs(distance):#x}'
        return f'0x{text}' if m[1] else f'[{text}]'

    return [ADDRESS.sub(label, PID.sub('…', line)) for line in lines]


def in_order(want, got, key=lambda x: x):
    """The indices of GOT's lines that WANT's match, in order, or pass over."""
    found = []
    for line in want:
        start = found[-1] + 1 if found else 0
        for j in range(start, len(got)):
            if key(got[j]) == key(line):
                found.append(j)
                break
    return found


# The ways to compare.  Each gives the page's side and what is made as they
# are compared: equal where the page shows what is made.

def same(target, made, digits):
    shown = target.shown() if target.kind == 'table' else target.lines()
    return mask(shown, digits), mask(made, digits)


def skeleton(line):
    """A line with its addresses, process ids and numbers masked: what stays
    of it when main.cpp's lines move."""
    return re.sub(r'[0-9]+', '#', shape(line))


def likeness(a, b):
    """How well a line of a page stands for a line made: 3 where only its
    addresses differ, from 2 where only its numbers do, else how alike the
    two are, if they are alike at all."""
    if shape(a) == shape(b):
        return 3
    m = difflib.SequenceMatcher(None, a, b, autojunk=False)
    if skeleton(a) == skeleton(b):
        return 2 + m.ratio() / 2
    if m.real_quick_ratio() < 0.5 or m.quick_ratio() < 0.5:
        return None
    ratio = m.ratio()
    return ratio if ratio >= 0.5 else None


def align(lines, made):
    """Where each line of a some block stands in what is made: for each of
    LINES, the index of the line made that it shows, or None (for a gap, and
    for a line nothing made is like).  The lines keep their order, a block's
    run likes to stand together, and each line goes to the line made most
    like it.  Both the compare and --update go by it."""
    rows = [i for i, line in enumerate(lines) if line.strip() != GAP]
    n, m = len(rows), len(made)
    # best[i][j]: the best score of the first i lines within the first j
    # made; last[i][j]: the same, with line i-1 shown by line j-1.  A line
    # that stands right after the one before it, in the same run, gains.
    minus = float('-inf')
    best = [[0.0] * (m + 1)] + [[-i] + [minus] * m for i in range(1, n + 1)]
    last = [[minus] * (m + 1) for _ in range(n + 1)]
    step, chained = {}, set()
    for i in range(1, n + 1):
        joined = i > 1 and rows[i - 1] == rows[i - 2] + 1
        for j in range(1, m + 1):
            s = likeness(lines[rows[i - 1]], made[j - 1])
            if s is not None:
                after = last[i - 1][j - 1] + (1 if joined else 0)
                last[i][j] = s + max(after, best[i - 1][j - 1])
                if after > best[i - 1][j - 1]:
                    chained.add((i, j))
            choices = [(best[i][j - 1], 'pass made'), (best[i - 1][j] - 1, 'drop'),
                       (last[i][j], 'match')]
            best[i][j], step[i, j] = max(choices, key=lambda c: c[0])
    out = [None] * len(lines)
    i, j, matched = n, m, False
    while i > 0:
        if matched:  # line i-1 is shown by line j-1
            out[rows[i - 1]] = j - 1
            matched = (i, j) in chained
            i, j = i - 1, j - 1
            continue
        how = step[i, j] if j > 0 else 'drop'
        if how == 'match':
            matched = True
        elif how == 'drop':
            i -= 1
        else:
            j -= 1
    return out


NO_LINE = '(no line like it is made)'


def aligned(target, made):
    """The block's lines beside the lines made that align() gives them,
    with a gap where a run of the block does not stand together."""
    lines = [line for line in target.lines()]
    at = align(lines, made)
    want, got, before = [], [], None
    for line, j in zip(lines, at):
        if line.strip() == GAP:
            want.append(GAP)
            got.append(GAP)
            before = None
            continue
        if j is None:  # shown against the line made where it would stand
            j = before + 1 if before is not None else 0
            if j >= len(made) or j in at:
                want.append(line)
                got.append(NO_LINE)
                continue
        elif before is not None and j != before + 1:
            got.append(GAP)  # the run does not stand together
        want.append(line)
        got.append(made[j])
        before = j
    return want, got


def some(target, made, digits):
    """Each run of the block against the lines made that it shows."""
    want, got = aligned(target, made)
    return mask(want, digits), mask(got, digits)


def within(target, made, digits):
    shown = target.shown()
    made = [line for line in made if line.strip()]
    return mask([shown[j] for j in in_order(made, shown, shape)], digits), mask(made, digits)


COMPARE = {'same': same, 'some': some, 'in': within}


def by_line_numbers(how, target, made):
    """What HOW compares of main.cpp's line numbers alone, for another version."""
    def numbers(lines):
        return [''.join(n) for line in lines for n in re.findall(
            r'main\.cpp:([0-9]+)|line ([0-9]+)|^([0-9]+)\t', line)]

    want, got = numbers(target.shown()), numbers(made)
    if how == 'some':
        got = [got[j] for j in in_order(want, got)]
    elif how == 'in':
        want = [want[j] for j in in_order(got, want)]
    return want, got


def updated(how, target, made):
    """The lines that a block compared as HOW should hold, and whether they
    are all that is made: for same, and for a some block none of whose lines
    is like one made (it was empty, or held a placeholder); else the lines
    made that its own lines stand for (as the compare aligns them), with its
    gaps, and a gap where lines made now stand between two of them."""
    lines, at = target.lines(), []
    if how == 'some':
        at = align(lines, made)
    if not any(j is not None and made[j].strip() for j in at):
        return list(made), True
    out, before = [], None
    for line, j in zip(lines, at):
        if line.strip() == GAP:
            before = None
            if out[-1:] != [GAP]:
                out.append(GAP)
        elif j is not None:
            if before is not None and j != before + 1:
                out.append(GAP)
            out.append(made[j])
            before = j
    return out, False


def made_by(job):
    """What the recipe made on its page, as the page shows it (without make's
    lines, and paths without the folder): (status, lines, how it was made)."""
    r, c = job.recipe, job.copy
    status, text = c.built
    what = 'main.cpp'
    if job.change:
        what += ' with the recipe\'s diff'
    if job.sh:
        status, text = c.ran[[b for b in job.page.blocks if b.lang == 'sh'].index(job.sh)]
        what = 'the page\'s own run of its sh blocks'
        if status != 0:
            raise Fault(job.where, f'not checked, as the sh block {r.block} failed')
    if r.build:
        what += f', built with --preset {shlex.join(r.build)}'

    def shown(text):
        return [line.replace(c.folder + '/project/', '')
                for line in text.rstrip('\n').split('\n')
                if not re.match(r'\[ *[0-9]+%\] |g?make(\[[0-9]+\])?: ', line)]

    if r.build and status != 0 and job.command:
        raise Fault(job.where, f'{what} does not build; mend the recipe, or main.cpp',
                    '\n'.join(shown(text)))
    if job.command:
        what += ', with its commands run'
        status, text = c.ran[c.commands.index(job.command)]
    return status, shown(text), what


@dataclass
class Verdict:
    """What one recipe's checks on one page found."""
    faults: list = field(default_factory=list)  # of status, contains, and the cpp block
    unlike: Fault = None  # the block and what is made are unlike, or one shows nothing
    made: list = None  # the lines made
    show: str = ''  # what is made, for --show
    what: str = ''  # how it was made
    numbers: bool = None  # with another version of the tool: whether line numbers were compared


def shown_lines_faults(job):
    """A cpp block beside a diff shows only lines that the diff adds."""
    block = job.mark.block
    if block.lang != 'cpp' or not job.change:
        return []
    added = {line[1:].strip() for _, h in job.change for line in h if line.startswith('+')}
    return [Fault(job.where, 'the page shows a line that its recipe\'s diff does not add; mend '
                  'the block or the recipe\'s diff', line)
            for line in block.lines() if line.strip() not in added | {''}]


def other_version(r, tools):
    """Whether this machine's tool is of another major version than the one
    that recipe R's page quotes, so that only line numbers can be compared."""
    return r.tool is not None and tools.get(r.tool) != r.version


def judge(job, tools):
    """One recipe's checks on one page, against what is made."""
    r, where, target = job.recipe, job.where, job.target
    v = Verdict(shown_lines_faults(job))
    if not job.copy:
        return v
    status, made, v.what = made_by(job)
    v.made, v.show = made, '\n'.join(made)
    if status != r.status and not (r.status == 'fails' and status != 0):
        v.faults.append(Fault(where, f'{v.what} ends with status {status}, not {r.status}; '
                              'mend the recipe or the block it runs, or main.cpp', v.show))
    for pattern in r.contains:
        if not any(re.search(pattern, line) for line in made):
            v.faults.append(Fault(where, f'nothing {v.what} makes matches {pattern}; mend the '
                                  'page, or main.cpp', v.show))
    if not r.how:
        return v
    if r.against:
        where += f', against {r.against}'
    differs = other_version(r, tools)
    if not v.show.strip():
        v.unlike = Fault(where, f'{v.what} made nothing to compare with the block at line '
                         f'{target.line}')
        return v
    if not ''.join(target.shown()).strip():
        v.unlike = Fault(where, f'the {target.kind} block at line {target.line} shows nothing '
                         'to compare with what is made')
        return v
    if differs:
        want, got = by_line_numbers(r.how, target, made)
        v.numbers = bool(want or got)
    else:
        want, got = COMPARE[r.how](target, made, r.digits)
    if want == got:
        return v
    if r.how == 'in' and not differs and not want:
        v.unlike = Fault(where, f'none of what {v.what} made is in the {target.kind} block at '
                         f'line {target.line}', v.show)
        return v
    mend = {'text': 'the paragraph', 'table': 'the table'}.get(
        target.kind, 'the block (tests/check-pages.sh --update writes what is made)')
    detail = '\n'.join(list(difflib.unified_diff(want, got, lineterm=''))[2:])
    if r.how != 'same':
        detail += '\nwhat is made, as masks show it:\n' + '\n'.join(map(shape, made))
    v.unlike = Fault(where, f'the page shows (-) what is not made here (+) from {v.what}; mend '
                     f'{mend}, or main.cpp', detail)
    return v


def update(job, verdict, tools):
    """The lines that the block a recipe compares should hold, from what is
    made, or None and why it is left to the writer."""
    r, target = job.recipe, job.target
    if verdict.made is None or not verdict.show.strip():
        return None, 'nothing is made to write'
    if target.kind != 'code' or r.how == 'in':
        return None, f'compare: {r.how} on a {target.kind} block is mended by hand'
    if other_version(r, tools):
        return None, 'this machine lacks the tool\'s version that the page quotes'
    new, whole = updated(r.how, target, verdict.made)
    a, b = COMPARE[r.how](Block('code', 0, 0, text='\n'.join(new)), verdict.made, r.digits)
    if a != b or not ''.join(new).strip():
        return None, 'what is made could not be put in the block'
    return (new, whole), None


def fences(lines, block):
    """The prefix before the block's fences (spaces, or a quotation's >)."""
    opening, closing = lines[block.line - 1], lines[block.last - 1]
    fence = r'([ \t>]*)(```|~~~)'
    m = re.match(fence, opening)
    if not m or not re.match(fence, closing):
        raise RuntimeError(f'the block at line {block.line} is not between fences at lines '
                           f'{block.line} and {block.last}')
    return m[1]


# Where a line of what is made, or of the prose, names a line of main.cpp:
# main.cpp:N or main.cpp:N:M, gdb's "line N", and the prose's "line N" and
# "N번째 줄" (with "column M" and "M번째 열").
SOURCE_LINE = re.compile(r'main\.cpp:([0-9]+)(?::([0-9]+))?|\bline ([0-9]+)')
PROSE_LINE = re.compile(r'`main\.cpp:([0-9]+)(?::([0-9]+))?`|\bline ([0-9]+)|'
                        r'([0-9]+)번째 줄|\bcolumn ([0-9]+)|([0-9]+)번째\s+열')


def source_lines(text):
    """The main.cpp lines and columns that a text names, as (line, column)."""
    return [(m[1] or m[3], m[2]) for m in SOURCE_LINE.finditer(text)]


def moved_lines(updates):
    """How the updated blocks renumber main.cpp's lines: {old: new}, from each
    old line and the new line that align() puts beside it; a number that
    moves two ways is left out."""
    moves = {}
    for block, new in updates:
        old = block.lines()
        for line, j in zip(old, align(old, new)):
            a, b = source_lines(line), source_lines(new[j]) if j is not None else []
            if len(a) == len(b):
                for (n, _), (m, _) in zip(a, b):
                    moves.setdefault(n, set()).add(m)
    return {n: ms.pop() for n, ms in moves.items() if len(ms) == 1}


def prose_quoting_lines(page):
    """The paragraphs that speak of main.cpp's lines: those that name
    main.cpp, with the section each stands in (by its first line)."""
    starts = [s.line for s in sections_of(page)]
    for b in page.blocks:
        if b.kind != 'text':
            continue
        text = '\n'.join(page.text.split('\n')[b.line - 1:b.last])
        if 'main.cpp' in text and PROSE_LINE.search(text):
            yield b, max(s for s in starts if s <= b.line)


def renumbered(line, moves):
    """A line of prose with the main.cpp line numbers it quotes renumbered."""
    def one(m):
        i = next((i for i in (1, 3, 4) if m[i]), None)
        if i is None or m[i] not in moves:
            return m[0]
        return m[0][:m.start(i) - m.start()] + moves[m[i]] + m[0][m.end(i) - m.start():]
    return PROSE_LINE.sub(one, line)


def rewrite(page, updates):
    """The page with each updated block's lines between its fences, and the
    main.cpp line numbers that its paragraphs quote, in the sections of those
    blocks, renumbered as the blocks were."""
    with open(page.path, encoding='utf-8', newline='') as f:
        lines = f.read().split('\n')
    eol = '\r' if lines[0].endswith('\r') else ''
    starts = [s.line for s in sections_of(page)]

    def section(n):
        return max(s for s in starts if s <= n)

    for start in {section(b.line) for b, _ in updates}:
        moves = moved_lines([(b, new) for b, new in updates if section(b.line) == start])
        for b, at in prose_quoting_lines(page):
            if at == start:
                lines[b.line - 1:b.last] = [renumbered(x, moves) for x in lines[b.line - 1:b.last]]
    for block, new in sorted(updates, key=lambda u: -u[0].line):
        prefix = fences(lines, block)
        lines[block.line:block.last - 1] = [
            (prefix + line if line else prefix.rstrip()) + eol for line in new]
    with open(page.path, 'w', encoding='utf-8', newline='') as f:
        f.write('\n'.join(lines))


def line_quote_faults(page):
    """Lines of main.cpp that a paragraph quotes, and no code block of its
    section shows."""
    starts = [s.line for s in sections_of(page)] + [len(page.text.split('\n')) + 1]
    for b, start in prose_quoting_lines(page):
        end = min(s for s in starts if s > start)
        shown = [x for c in page.blocks if c.kind == 'code' and start <= c.line < end
                 for x in c.lines()]
        numbers = {n for x in shown for n, _ in source_lines(x)}
        columns = {m for x in shown for _, m in source_lines(x) if m}
        text = '\n'.join(page.text.split('\n')[b.line - 1:b.last])
        for m in PROSE_LINE.finditer(text):
            line = b.line + text.count('\n', 0, m.start())
            if m[1] and not any(m[0].strip('`') in x for x in shown):
                yield Fault(f'{page.path}:{line}', f'it quotes {m[0]}, which no code block of its '
                            'section shows; quote what the block shows')
            for n, have in ((m[3] or m[4], numbers), (m[5] or m[6], columns)):
                if n and n not in have:
                    yield Fault(f'{page.path}:{line}', f'it speaks of main.cpp\'s line or column '
                                f'{n}, which no code block of its section shows '
                                f'({", ".join(sorted(have, key=int)) or "none"})')


def version(tool):
    """The tool's major version here, or None."""
    said = run(['sh', '-c', f'{tool} --version'], '.')[1].split('\n')[0]
    found = re.findall(r'([0-9]+)\.[0-9.]+', said)
    return found[0] if found else None


def options(argv, pairs):
    pages = [p for pair in pairs for p in pair]
    p = argparse.ArgumentParser(
        prog='tests/check-pages.sh', description=__doc__.split('\n\n')[0],
        epilog='Status: 0 when all passed, 1 when something failed, 2 when the check itself '
        'broke or the options cannot be read, 3 when some recipes could not be checked for '
        'want of a tool.')
    mode = p.add_mutually_exclusive_group()
    mode.add_argument('--show', action='store_true', help='print what is made beside the page')
    mode.add_argument('--update', action='store_true', help='write what is made into each '
                      'block compared as same or some that does not show it, and say what was '
                      'written and what was left')
    p.add_argument('-k', metavar='NAME', help='check only the recipes whose names hold NAME, '
                   'on every page, with what they need')
    p.add_argument('pages', nargs='*', metavar='PAGE', help=f'a page ({", ".join(pages)})')
    args = p.parse_args(argv)
    if args.k == '':
        p.error('-k takes a part of a recipe\'s name; without -k, every recipe is checked')
    return args


def read_all(paths, pairs, report):
    """The pages asked for, and the pages that hold their recipes."""
    home = {p: pair[0] for pair in pairs for p in pair}
    read = {}
    for path in dict.fromkeys([home.get(p, p) for p in paths] + paths):
        read[path] = read_page(path, home.get(path, path), report)
    return read


def main(argv, root=TOP, out=sys.stdout, pairs=PAIRS):
    args = options(argv, pairs)
    report = Report(out)
    os.chdir(root)
    lacking = missing(['pandoc', 'git'])
    if lacking:
        return ending(report, {'the pages': lacking})
    # Reading, and refusing what cannot be read, before anything is made.
    paths = list(dict.fromkeys(args.pages or [p for pair in pairs for p in pair]))
    try:
        read = read_all(paths, pairs, report)
    except Fault as e:
        report.add(e)
        return 1
    pages = [read[p] for p in paths]
    with open('CMakePresets.json', encoding='utf-8') as f:
        presets = {p['name'] for p in json.load(f)['configurePresets'] if not p.get('hidden')}
    homes = [read[p] for p in dict.fromkeys(page.home for page in read.values())]
    recipes = read_recipes(homes, presets)
    chosen = choose(args.k, recipes)
    where = ', '.join(p.path for p in homes)
    if not chosen:
        if args.k:
            report.add(Fault(where, f'no recipe\'s name holds {args.k}'))
        else:
            report.add(Fault(where, 'no recipe'))
    elif not any(makes(recipes[n]) for n in chosen):
        report.add(Fault(where, f'-k {args.k} chooses {", ".join(chosen)}, which run nothing, '
                         'and no recipe uses them: nothing would be checked'))
    for n in dict.fromkeys(n for c in chosen for n in needs(c, recipes)):
        for fault in recipes[n].faults:
            report.add(fault)
    with open('main.cpp', encoding='utf-8') as f:
        main_cpp = f.read()
    jobs = []
    for page in pages:
        for mark in page.marks.values():
            if mark.name in recipes:
                if mark.name not in chosen:
                    continue
                if any(recipes[n].faults for n in needs(mark.name, recipes)):
                    continue  # what is wrong with it is said already
            try:
                jobs.append(job_of(page, mark, recipes, main_cpp))
            except Fault as e:
                report.add(e)
    # The rules between the blocks, on each page that a chosen recipe is on.
    touched = [p for p in pages if any(n in p.marks for n in chosen)]
    names, files = project_names(root), project_files(root)
    for fault in page_faults(touched, recipes, pairs, names, files):
        report.add(fault)
    if report:
        report.say(f'{len(report)} of what the pages say cannot be read; nothing was made')
        return 1
    mode = 'check'
    if args.show:
        mode = 'show'
    elif args.update:
        mode = 'update'
    return make_and_check(root, pages, jobs, mode, args.k is None, report)


def makes(r):
    """Whether recipe R makes something to judge."""
    return bool(r.run or r.block or r.build)


def choose(k, recipes):
    """The recipes that -k K chooses: those whose names hold K (all, without
    -k), and where one makes nothing itself, those that use it."""
    if k is None:
        return list(recipes)
    chosen = [n for n in recipes if k in n]
    idle = [n for n in chosen if not makes(recipes[n])]
    users = [n for n, r in recipes.items()
             if n not in chosen and any(x in idle for x in r.names())]
    return chosen + users


def tell_lacking(report, lacking):
    """Says what could not be checked, and the tools it lacks; under CI, where
    every tool must be here, that is a failure."""
    tools = list(dict.fromkeys(t for ts in lacking.values() for t in ts))
    for what, ts in lacking.items():
        report.say(f'not checked, for want of {", ".join(ts)}: {what}')
    packages = ' '.join(dict.fromkeys(PACKAGES.get(t, t) for t in tools))
    report.say(f'this machine lacks {", ".join(tools)} (apt-get install {packages})')
    if os.environ.get('CI') == 'true':
        report.add(Fault('CI=true', f'every tool of the page check must be here, and '
                         f'{", ".join(tools)} is not'))


def ending(report, lacking):
    """The status, with the last word on it."""
    if lacking:
        tell_lacking(report, lacking)
    if report:
        report.say(f'{len(report)} of what the pages give or show fail here; --show prints '
                   'what is made')
        return 1
    if lacking:
        report.say('nothing failed, but not all was checked')
        return NOT_CHECKED
    report.say('the pages\' commands run, and show what is made here')
    return 0


def sh_copies(root, work, pages, jobs, whole):
    """A copy for each page's sh blocks (under -k, as far as a recipe reads
    them), or the tools that keep them from running."""
    copies, lacking = {}, {}
    for n, page in enumerate(pages):
        shs = [b for b in page.blocks if b.lang == 'sh']
        read = [shs.index(j.sh) for j in jobs if j.page is page and j.sh]
        if not shs or not (whole or read):
            continue
        shs = shs if whole else shs[:max(read) + 1]
        tools = missing(dict.fromkeys(t for b in shs for t in tools_of(b.text)))
        if tools:
            lacking[f'{page.path}: its sh blocks, and what they show'] = tools
            continue
        copies[page.path] = Copy(root, os.path.join(work, f'page{n}'),
                                 commands=[b.text for b in shs])
    return copies, lacking


def make_and_check(root, pages, jobs, mode, whole, report):
    """Makes what the jobs need, side by side, and checks each page with it."""
    work = os.path.join(root, 'build', 'page-check')
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    copies, lacking = sh_copies(root, work, pages, jobs, whole)
    runnable = []
    for job in jobs:
        if job.sh:
            if job.page.path in copies:  # else its page's sh blocks are named already
                runnable.append(job)
        elif missing(job.tools):
            lacking[job.where] = missing(job.tools)
        else:
            runnable.append(job)
    jobs = runnable
    tools = {t: version(t) for t in sorted({j.recipe.tool for j in jobs if j.recipe.tool})}
    preload = None
    if os.path.isfile('tests/run32.cpp') and any(j.command for j in jobs):
        preload = os.path.join(work, 'run32.so')
        subprocess.run(['g++', '-shared', '-fPIC', '-O2', 'tests/run32.cpp', '-o', preload,
                        '-ldl'], check=True)
    # Each (change, build) once, with its commands in the pages' order.
    for job in jobs:
        if job.sh:
            job.copy = copies[job.page.path]
        elif job.recipe.build or job.command:
            key = (job.text, tuple(job.recipe.build or ()))
            if key not in copies:
                copies[key] = Copy(root, os.path.join(work, f'v{len(copies)}'), job.text,
                                   job.recipe.build, preload=preload)
            job.copy = copies[key]
            if job.command and job.command not in job.copy.commands:
                job.copy.commands.append(job.command)
    with concurrent.futures.ThreadPoolExecutor(max(2, os.cpu_count() or 2)) as pool:
        pictures = {p.path: pool.submit(picture_faults, p) for p in pages if whole}
        files = project_files(root)
        # The sh blocks first, as they take longest; a fault of the check's
        # own stops it here.
        list(pool.map(lambda c: c.make(files), copies.values()))
    numbered = {True: [], False: []}  # by line numbers, or by status alone
    for page in pages:
        report.say(f'== {page.path}')
        sh_faults(page, copies.get(page.path), whole, report)
        check_page(page, [j for j in jobs if j.page is page], tools, mode, report, numbered)
        if whole:
            for fault in pictures[page.path].result():
                report.add(fault)
    have = ', '.join(f'{t} {v}' for t, v in tools.items())
    for numbers, what in ((True, 'main.cpp\'s line numbers only, as this machine has '
                           f'{have}, not the version the page quotes'),
                          (False, 'nothing but their status, as they name no line of main.cpp '
                           'either')):
        if numbered[numbers]:
            report.say(f'compared by {what}: {"; ".join(numbered[numbers])}')
    return ending(report, lacking)


def sh_faults(page, copy, whole, report):
    """The page's sh blocks that failed, and what they left behind."""
    if copy is None:
        return
    shs = [b for b in page.blocks if b.lang == 'sh']
    for b, (status, text) in zip(shs, copy.ran):
        if status != 0:
            tail = '\n'.join(text.rstrip('\n').split('\n')[-20:])
            report.add(Fault(f'{page.path}:{b.line}', f'the sh block ends with status {status}',
                             tail))
    if whole and copy.unclean:
        report.add(Fault(page.path, 'its sh blocks leave git status unclean; mend them',
                         copy.unclean.rstrip('\n')))


def check_page(page, jobs, tools, mode, report, numbered):
    """Judges each job of the page; under --update, writes the blocks it can."""
    writes = {}  # a block's line -> [(job, its new lines, its verdict)]
    for job in jobs:
        try:
            v = judge(job, tools)
        except Fault as e:
            report.add(e)
            continue
        for fault in v.faults:
            report.add(fault)
        if mode == 'show' and job.recipe.how:
            shown_here(job, v, tools, report)
        if v.numbers is not None:
            numbered[v.numbers].append(job.where)
        if v.unlike is None:
            continue
        if mode != 'update':
            report.add(v.unlike)
            continue
        new, why = update(job, v, tools)
        if new is None:
            report.say(f'not updated: {page.path}:{job.target.line}: {why}')
            report.add(v.unlike)
        else:
            writes.setdefault(job.target.line, []).append((job, new, v))
    done = []
    for line, proposed in writes.items():
        if len({tuple(new) for _, (new, _), _ in proposed}) > 1:
            for _, _, v in proposed:
                report.add(v.unlike)
            report.add(Fault(f'{page.path}:{line}', 'two recipes that compare this block would '
                             'write it differently; mend it by hand'))
            continue
        job, (new, whole), v = proposed[0]
        said = f'updated: {page.path}:{line}, the block that ' + ', '.join(
            j.where for j, _, _ in proposed) + ' compares'
        if job.recipe.how == 'some' and whole:
            said += ': it holds all that is made; cut it to what the lesson needs, with a ' \
                f'line {GAP} where lines are left out'
        report.say(said)
        done.append((job.target, new))
    if done:
        rewrite(page, done)


def shown_here(job, v, tools, report):
    """What --show prints of a recipe: what is made, and how it is compared."""
    r = job.recipe
    head = f'== {job.where}'
    if r.against:
        head += f', against {r.against}'
    report.say(f'{head}: {v.what}')
    if other_version(r, tools):
        report.say(f'(this machine has {r.tool} {tools.get(r.tool)}, the page quotes '
                   f'{r.version}: only line numbers are compared)')
    report.say(v.show)


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv[1:]))
    except Exception:  # a fault of the check's own: never a pass
        traceback.print_exc()
        print('check-pages: the check itself broke (above); nothing was judged')
        sys.exit(2)
