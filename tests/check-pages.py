#!/usr/bin/env python3
"""Runs every command that the learners' pages give, and checks what they show
of the program against what it does.  tests/check-pages.sh starts it, once it
has found the tools:

    bash tests/check-pages.sh [--show | --update] [PAGE...]

PAGE is README.md and README.ko.md unless named.  The pages are read as pandoc
reads GitHub's Markdown, so what it shows as a code block, a table or a
paragraph is what is checked, fences of backticks or tildes, in list items or
not.  Each page's sh blocks run in order in a fresh copy of the project, and
must succeed and leave git status clean.

A block, table or paragraph that shows the program stands after a recipe in
README.md, an HTML comment that the rendered page hides, which says how to make
it here and how to compare it, one key a line:

    <!-- check: NAME
    diff:
    -    a line of main.cpp
    +    what it becomes
    build: PRESET [ARG...]
    run: COMMAND
    compare: HOW [, TOOL VERSION]
    -->

  diff:      the change to main.cpp, in the lines that follow, as in a unified
             diff; @@ between runs of lines that stand apart in main.cpp.  Each
             run's lines (but its + lines) must stand together once, and only
             once, in main.cpp.  diff: OTHER takes the change of the recipe
             OTHER, or the diff block after it.  Several diffs add up.
  build:     cmake --preset PRESET ARG..., then its build, in the changed
             project.  Without run:, what is made is the compiler's words.
  run:       a command, run there as bash -o pipefail runs it (a line that ends
             in \\ goes on on the next); what it prints on both streams is what
             is made.  run: block [NAME] runs the page's block NAME, or the one
             after the recipe.  Before a bash block, a recipe without run: or
             sh: runs that block.
  sh:        what the page's sh block NAME printed in the run of its sh blocks,
             instead; it stands with no diff:, build: or run:.
  status:    the exit status, N or fails; 0 unless said.
  addresses: equal or differ: the program's two address lines.
  leak:      reported or none: LeakSanitizer's report.
  contains:  a regular expression that a line made matches; may be repeated.
  against:   compare with the block after the recipe NAME instead.
  compare:   HOW is same; some (the block shows some of the lines made, in
             order); alike (some, but for the columns after main.cpp's line
             numbers); part (what is made is some of the block's lines); quoted
             (each line made stands in backquotes in the paragraph or list after
             the recipe); or table (the first cell of each row of the table
             after the recipe begins a line made, in order).  Where this
             machine's TOOL (g++, clang++ or gdb) is not of the VERSION the page
             quotes, only main.cpp's line numbers are compared.

Addresses and process ids are masked, so that what stays the same from run to
run is compared: one address keeps one mask wherever it stands, and an address
a few bytes from one shown before is shown as that one's mask and the distance.

Every other page holds no keys: it names, with <!-- check: NAME --> before its
own block, the recipe that makes it, and each recipe's commands, diff blocks
and sh blocks are that page's own.  Each page must name every recipe, and each
name stands once on a page.  Several recipes may stand together before one
block.  A cpp block after a recipe with a diff shows lines that the diff adds.
A bash block, what a learner types on their own machine, must be run by a
recipe; a 32-bit program it starts runs under qemu-i386 where the machine
cannot run it (tests/run32.cpp).  Each (diff, build, command) is made once for
all pages, and what needs making is made side by side.  It also checks that
pandoc, with which a teacher turns a page into a handout, shows each picture
as a picture, and that the numbers a picture's text gives are ones the picture
shows.

What it cannot read (an unknown key or value, a key given twice, keys that
contradict, a name that is not on the page, a recipe that names itself through
others, a diff that does not apply once) stops it before anything is built.

--show prints what is made for each compared block, beside the failures.
--update rewrites each block compared as same, some or alike from what is
made, keeping each masked value as the page has it where the rest of the line
is equal; it leaves alone, and names, what it cannot make here.  What it makes
goes to build/page-check.  Status: 0 when everything passed (or was brought up
to date), 1 when something failed, 2 when the check itself broke.
"""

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
PAGES = ['README.md', 'README.ko.md']
HOWS = ('same', 'some', 'alike', 'part', 'quoted', 'table')
UPDATABLE = ('same', 'some', 'alike')
TOOLS = ('g++', 'clang++', 'gdb')
# A command of a page's that runs this long has hung.
TIMEOUT = 600

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(TOP, 'build', 'page-check')


class Refused(Exception):
    """What the check cannot read: PLACE (page:line) and what is wrong."""

    def __init__(self, place, message, detail=''):
        super().__init__(f'{place}: {message}')
        self.place, self.message, self.detail = place, message, detail


# --- Reading a page --------------------------------------------------------


@dataclass
class Block:
    """A block of a page as pandoc reads it."""
    kind: str  # code, table, text (a paragraph, a list, a quotation) or other
    line: int  # its first line in the page, and its last
    last: int
    lang: str = ''  # a code block's language
    text: str = ''  # a code block's text
    codes: list = field(default_factory=list)  # the backquoted texts in it
    cells: list = field(default_factory=list)  # a table's first cells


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
    blocks: list  # every block, in order
    pictures: int  # how many the page's text holds


POS = re.compile(r'(\d+):\d+-(\d+):(\d+)')
MARK = re.compile(r'<!-- check: ([A-Za-z0-9._-]+)[ \t]*(-->)?[ \t]*$')


def lines_of(attr):
    """The first and last line that a block's data-pos attribute gives."""
    pos = [v for k, v in attr[2] if k == 'data-pos']
    if not pos:
        return None
    ranges = POS.findall(pos[-1])  # the last is the block's own
    end, column = int(ranges[-1][1]), int(ranges[-1][2])
    return int(ranges[0][0]), end - 1 if column == 1 else end


def text_of(x):
    """The text of inline elements, backquoted code included."""
    if isinstance(x, list):
        return ''.join(text_of(i) for i in x)
    t, c = x['t'], x.get('c')
    if t == 'Str':
        return c
    if t in ('Space', 'SoftBreak', 'LineBreak'):
        return ' '
    if t in ('Code', 'Math', 'RawInline'):
        return c[-1]
    if t in ('Span', 'Link', 'Image', 'Quoted', 'Cite'):
        return text_of(c[1])
    if t in ('Plain', 'Para', 'Emph', 'Strong', 'Strikethrough', 'Underline',
             'Superscript', 'Subscript', 'SmallCaps'):
        return text_of(c)
    return ''


def find(x, kind):
    """Every element of the kind within x."""
    if isinstance(x, list):
        for i in x:
            yield from find(i, kind)
    elif isinstance(x, dict):
        if x.get('t') == kind:
            yield x
        yield from find(x.get('c'), kind)


def pandoc(args, path):
    return subprocess.run(['pandoc', *args, path], check=True, capture_output=True,
                          text=True).stdout


def flatten(blocks, where):
    """The page's blocks in order, as (Block or raw HTML, line): a list or a
    quotation comes whole, then the blocks inside it one by one."""
    for b in blocks:
        t, c = b['t'], b.get('c')
        if t == 'Div':
            # sourcepos wraps each block that takes no attributes in a Div.
            yield from flatten(c[1], lines_of(c[0]) or where)
        elif t in ('BulletList', 'OrderedList', 'BlockQuote'):
            first, last = where
            yield Block('text', first, last, codes=[x['c'][1] for x in find(c, 'Code')]), first
            items = c[1] if t == 'OrderedList' else [c] if t == 'BlockQuote' else c
            for item in items:
                yield from flatten(item, where)
        elif t == 'CodeBlock':
            first, last = lines_of(c[0]) or where
            lang = c[0][1][0] if c[0][1] else ''
            yield Block('code', first, last, lang=lang, text=c[1]), first
        elif t == 'Table':
            first, last = lines_of(c[0]) or where
            cells = []
            for body in c[4]:
                for row in body[3]:
                    cells.append(text_of(row[1][0][4]).strip())
            yield Block('table', first, last, cells=cells), first
        elif t in ('Para', 'Plain'):
            yield Block('text', *where, codes=[x['c'][1] for x in find(c, 'Code')]), where[0]
        elif t == 'RawBlock' and c[0] == 'html':
            yield c[1], where[0]
        else:
            yield Block('other', *where), where[0]


def read_page(path):
    """The page's blocks and recipe names, as GitHub's Markdown shows them."""
    if not os.path.isfile(path):
        raise Refused(path, 'there is no such page')
    tree = json.loads(pandoc(['-f', 'gfm+sourcepos', '--preserve-tabs', '-t', 'json'], path))
    marks, blocks, pending = {}, [], []
    for item, line in flatten(tree['blocks'], (1, 1)):
        if isinstance(item, str):
            lines = item.rstrip('\n').split('\n')
            if not lines[0].startswith('<!-- check:'):
                item = Block('other', line, line + len(lines) - 1)
            else:
                m = MARK.match(lines[0])
                if not m or (m.group(2) and len(lines) > 1) or \
                        (not m.group(2) and lines[-1].strip() != '-->'):
                    raise Refused(f'{path}:{line}', 'cannot read this recipe: it is '
                                  '"<!-- check: NAME -->", or the same without "-->", '
                                  'its keys, and "-->" on a line of its own')
                name = m.group(1)
                if name in marks:
                    raise Refused(f'{path}:{line}', f'a second recipe named {name} '
                                  f'(the first is at line {marks[name].line})')
                marks[name] = Mark(name, line, None if m.group(2) else lines[1:-1])
                pending.append(marks[name])
                continue
        blocks.append(item)
        for mark in pending:
            mark.block, mark.first = item, pending[0].name
        pending = []
    if pending:
        raise Refused(f'{path}:{pending[0].line}', f'the recipe {pending[0].name} '
                      'stands before no block')
    with open(path, encoding='utf-8') as f:
        pictures = f.read().count('![')
    return Page(path, marks, blocks, pictures)


# --- Reading the recipes ---------------------------------------------------


@dataclass
class Recipe:
    name: str
    line: int
    diffs: list = field(default_factory=list)  # ('recipe', NAME) or ('lines', LINES, LINE)
    build: str = None
    run: str = None
    sh: str = None
    status: object = 0  # a number, or 'fails'
    addresses: str = None
    leak: str = None
    contains: list = field(default_factory=list)
    against: str = None
    how: str = None
    tool: str = None
    version: str = None


KEY = re.compile(r'([a-z]+):[ \t]*(.*?)[ \t]*$')
CHOICES = {'addresses': ('equal', 'differ'), 'leak': ('reported', 'none')}


def presets():
    with open(os.path.join(TOP, 'CMakePresets.json'), encoding='utf-8') as f:
        return {p['name'] for p in json.load(f)['configurePresets'] if not p.get('hidden')}


def parse_recipe(mark, page):
    """The recipe's keys, each value checked on its own."""
    r = Recipe(mark.name, mark.line)
    given = {}
    key = None
    for i, line in enumerate(mark.body):
        place = f'{page}:{mark.line + 1 + i}'

        def refuse(message):
            raise Refused(place, f'recipe {mark.name}: {message}')
        if key == 'run' and r.run.endswith('\\'):
            r.run += '\n' + line
            continue
        if line[:1] in ('-', '+', ' ', '@'):
            if key != 'diff' or r.diffs[-1][0] != 'lines' or \
                    line[0] == '@' and not line.startswith('@@'):
                refuse(f'"{line}" stands in no diff: that has its lines after it')
            r.diffs[-1][1].append(line)
            continue
        m = KEY.fullmatch(line)
        if not m:
            refuse(f'cannot read "{line}": a key is a word and a colon')
        key, value = m.groups()
        if key in given and key not in ('diff', 'contains'):
            refuse(f'{key}: is given twice (at line {given[key]} too)')
        given[key] = mark.line + 1 + i
        if key == 'diff':
            if value and not re.fullmatch(r'[A-Za-z0-9._-]+', value):
                refuse(f'diff: names a recipe, or has its lines after it, not "{value}"')
            r.diffs.append(('recipe', value) if value else ('lines', [], mark.line + 2 + i))
        elif key == 'build':
            words = shlex.split(value)
            if not words or words[0] not in presets():
                refuse(f'build: {value}: no preset of CMakePresets.json is named so '
                       f'({", ".join(sorted(presets()))})')
            r.build = value
        elif key in ('run', 'sh', 'against'):
            if not value:
                refuse(f'{key}: says nothing')
            setattr(r, key, value)
        elif key == 'status':
            if value == 'fails' or re.fullmatch(r'[0-9]{1,3}', value) and int(value) < 256:
                r.status = value if value == 'fails' else int(value)
            else:
                refuse(f'status: is a number from 0 to 255, or fails, not "{value}"')
        elif key in CHOICES:
            if value not in CHOICES[key]:
                refuse(f'{key}: is {" or ".join(CHOICES[key])}, not "{value}"')
            setattr(r, key, value)
        elif key == 'contains':
            try:
                re.compile(value)
            except re.error as e:
                refuse(f'contains: {value} is no regular expression ({e})')
            r.contains.append(value)
        elif key == 'compare':
            m = re.fullmatch(r'([a-z]+)(?:,[ \t]*(\S+)[ \t]+([0-9]+))?', value)
            if not m or m.group(1) not in HOWS:
                refuse(f'compare: is one of {", ".join(HOWS)}, then perhaps a comma, a tool '
                       f'and its major version, not "{value}"')
            if m.group(2) and m.group(2) not in TOOLS:
                refuse(f'compare: knows the versions of {", ".join(TOOLS)}, not of {m.group(2)}')
            r.how, r.tool, r.version = m.groups()
        else:
            refuse(f'no key {key}: (diff, build, run, sh, status, addresses, leak, contains, '
                   'against, compare)')
    for kind, lines, *at in r.diffs:
        if kind == 'lines' and not lines:
            raise Refused(f'{page}:{at[0] - 1}', f'recipe {r.name}: diff: has no lines after it')
    # Keys that contradict.
    place = f'{page}:{mark.line}'
    if r.sh and (r.diffs or r.build or r.run):
        raise Refused(place, f'recipe {r.name}: sh: takes what a page\'s own run printed, '
                      'so it stands with no diff:, build: or run:')
    if r.against and not r.how:
        raise Refused(place, f'recipe {r.name}: against: names what to compare with, '
                      'but there is no compare:')
    if r.against and r.how in ('quoted', 'table'):
        raise Refused(place, f'recipe {r.name}: compare: {r.how} looks at the paragraph or '
                      'table after the recipe, so against: cannot stand with it')
    return r


# --- Changing main.cpp -----------------------------------------------------


@dataclass
class Hunk:
    place: str  # page:line of the diff it is from
    lines: list


def hunks(lines, place):
    """A diff's runs of lines, split at @@."""
    out, run = [], []
    for line in lines + ['@@']:
        if line.startswith('@@'):
            if run:
                out.append(Hunk(place, run))
            run = []
        else:
            run.append(line)
    for h in out:
        if not any(l[:1] in ('-', ' ') for l in h.lines):
            raise Refused(h.place, 'a run of this diff has only + lines, so nothing in '
                          'main.cpp says where they go; give it a line of context',
                          '\n'.join(h.lines))
    return out


class Skipped(Exception):
    """A recipe that cannot be made, for a fault already named."""


def change_of(name, page, recipes, path=()):
    """The change that recipe NAME makes on PAGE, as runs of lines."""
    if name in path:
        raise Refused(f'{HOME}:{recipes[path[0]].line}', f'recipe {path[0]} names itself: '
                      + ' -> '.join(path + (name,)))
    r = recipes[name]
    if r is None or name not in page.marks:
        raise Skipped
    place = f'{HOME}:{r.line}'
    block = page.marks[name].block
    if not r.diffs:
        if block.kind == 'code' and block.lang == 'diff':
            return hunks(block.text.split('\n'), f'{page.path}:{block.line}')
        return []
    out = []
    for kind, value, *at in r.diffs:
        if kind == 'recipe':
            if value not in recipes:
                raise Refused(place, f'recipe {name}: diff: {value} is no recipe of {HOME}')
            taken = change_of(value, page, recipes, path + (name,))
            if not taken:
                raise Refused(place, f'recipe {name}: diff: {value} names a recipe that makes '
                              'no change')
            out += taken
        else:
            out += hunks(value, f'{HOME}:{at[0]}')
    return out


def starts(text, old):
    """Where OLD stands in TEXT as whole lines."""
    at, found = -1, []
    while (at := text.find(old, at + 1)) >= 0:
        if at == 0 or text[at - 1] == '\n':
            found.append(at)
    return found


def apply(text, change, what):
    """TEXT with the change made; each run must stand once in TEXT."""
    for h in change:
        old = ''.join(l[1:] + '\n' for l in h.lines if l[:1] in ('-', ' ', ''))
        new = ''.join(l[1:] + '\n' for l in h.lines if l[:1] in ('+', ' ', ''))
        found = starts(text, old)
        if len(found) > 1:
            lines = ', '.join(str(text.count('\n', 0, at) + 1) for at in found)
            raise Refused(h.place, f'{what}: these lines stand {len(found)} times in main.cpp '
                          f'(at lines {lines}, once the diffs before them are made); give '
                          'them a line of context that tells them apart', '\n'.join(h.lines))
        if not found:
            detail = ['\n'.join(h.lines)]
            for l in h.lines:
                if l[:1] in ('-', ' ') and l[1:] + '\n' not in text.splitlines(True):
                    words = l[1:].strip()
                    holds = [f'main.cpp:{n}:{x}' for n, x in enumerate(text.split('\n'), 1)
                             if words and words in x]
                    detail.append(f'main.cpp has no line "{l[1:]}"'
                                  + ('; these hold its words:\n' + '\n'.join(holds)
                                     if holds else ''))
                    break
            raise Refused(h.place, f'{what}: main.cpp does not hold these lines together; '
                          'mend the diff, or main.cpp', '\n'.join(detail))
        text = text[:found[0]] + new + text[found[0] + len(old):]
    return text


# --- Checking what the recipes say before anything is made ------------------


@dataclass
class Job:
    """What one recipe makes on one page, and how it is checked."""
    page: Page
    mark: Mark
    recipe: Recipe
    change: list = None
    command: str = None  # what it runs, or None
    variant: object = None  # the Variant that makes it
    target: Block = None  # what it is compared with

    @property
    def where(self):
        where = f'{self.page.path}:{self.mark.line}: {self.mark.name}'
        if self.mark.first != self.mark.name:
            where += f' (beside {self.mark.first})'
        return where


def plan(pages, recipes, main_cpp, refused):
    """Each page's jobs, every name and block checked; what cannot be read goes
    to REFUSED."""
    jobs = []
    for page in pages:
        lacking = [n for n in recipes if n not in page.marks]
        if lacking:
            refused.append(Refused(page.path, f'it names no block for these recipes of '
                                   f'{HOME}: {", ".join(lacking)}; name its block '
                                   f'<!-- check: NAME --> as {HOME} does'))
        run = []  # the blocks that a recipe runs, or that one refused would
        for mark in page.marks.values():
            try:
                jobs.append(job_of(page, mark, recipes, main_cpp))
                run.append(jobs[-1].command)
            except (Refused, Skipped) as e:
                if isinstance(e, Refused) and (e.place, e.message) not in [
                        (x.place, x.message) for x in refused]:
                    refused.append(e)
                run.append(mark.block.text)
        for b in page.blocks:
            if b.kind == 'code' and b.lang == 'bash' and b.text not in run:
                refused.append(Refused(f'{page.path}:{b.line}', 'no recipe runs this bash '
                                       'block; give it one'))
    return jobs


def job_of(page, mark, recipes, main_cpp):
    """What recipe MARK makes on PAGE, every name and block it uses checked."""
    if mark.name not in recipes:
        raise Refused(f'{page.path}:{mark.line}', f'{HOME} has no recipe {mark.name}')
    if recipes[mark.name] is None:
        raise Skipped
    if page.path != HOME and mark.body is not None:
        raise Refused(f'{page.path}:{mark.line}', f'{mark.name} holds keys, but a '
                      f'recipe is written once, in {HOME}; here write only '
                      f'<!-- check: {mark.name} -->')
    r = recipes[mark.name]
    job = Job(page, mark, r)
    place = f'{page.path}:{mark.line}'

    def block_of(name, key):
        if name not in recipes:
            raise Refused(f'{HOME}:{r.line}', f'recipe {r.name}: {key} {name} is no recipe '
                          f'of {HOME}')
        if name not in page.marks:
            raise Skipped
        return page.marks[name].block

    def refuse(message):
        raise Refused(place, f'recipe {r.name}: {message}')
    job.change = change_of(r.name, page, recipes)
    block = mark.block
    if r.run is not None and (r.run == 'block' or r.run.startswith('block ')):
        name = r.run[6:].strip() or r.name
        b = block_of(name, 'run: block')
        if b.kind != 'code':
            refuse(f'run: block {name} names no code block')
        job.command = b.text
    elif r.run is not None:
        job.command = r.run
    elif not r.sh and block.kind == 'code' and block.lang == 'bash':
        job.command = block.text
    if r.sh:
        b = block_of(r.sh, 'sh:')
        if b.kind != 'code' or b.lang != 'sh':
            refuse(f'sh: {r.sh} names no sh block')
    makes = r.sh or r.build or job.command is not None
    said = [k for k in ('compare', 'addresses', 'leak', 'contains')
            if getattr(r, 'how' if k == 'compare' else k)]
    if said and not makes:
        refuse(f'{", ".join(said)}: compare what is made, but it makes nothing '
               '(no run:, build:, sh:, nor a bash block after it)')
    if r.status != 0 and not makes:
        refuse('status: is that of what is made, but it makes nothing')
    if r.how:
        job.target = block_of(r.against, 'against:') if r.against else block
        want = {'quoted': 'text', 'table': 'table'}.get(r.how, 'code')
        if job.target.kind != want:
            refuse(f'compare: {r.how} needs a {want} block after '
                   f'{"the recipe " + r.against if r.against else "it"}, and the '
                   f'{job.target.kind} block at line {job.target.line} is not one')
    if job.change:
        apply(main_cpp, job.change, f'the change of {r.name}')
    return job


# --- Making ----------------------------------------------------------------


def env():
    e = dict(os.environ)
    # The pages show what a UTF-8 terminal shows (g++'s quotation marks among
    # it), and the tools must read a folder's Hangul in any locale.
    e['LC_ALL'] = 'C.UTF-8'
    # Builds made here say the compiler's words between make's lines alone.
    e['CMAKE_GENERATOR'] = 'Unix Makefiles'
    return e


def run(command, cwd, preload=False):
    """Status and what COMMAND printed on both streams."""
    e = env()
    if preload:
        # By its name alone, as a folder's spaces would split LD_PRELOAD.
        e['LD_PRELOAD'] = 'run32.so'
        e['LD_LIBRARY_PATH'] = WORK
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


def copy_project(to):
    """The project as a fresh clone holds it (what git tracks, or, outside a
    git work tree, all but build/), in the new folder TO."""
    os.makedirs(to)
    top = subprocess.run(['git', 'rev-parse', '--show-toplevel'], cwd=TOP,
                         capture_output=True, text=True).stdout.strip()
    # A copy inside another project's ignored folder (CI's) is no work tree.
    if top and os.path.samefile(top, TOP):
        files = [f for f in git('ls-files', '-z', '--cached', '--others', '--exclude-standard',
                                cwd=TOP).split('\0') if f]
    else:
        files = []
        for d, dirs, names in os.walk(TOP):
            if d == TOP:
                dirs[:] = [x for x in dirs if x not in ('build', '.git')]
            files += [os.path.relpath(os.path.join(d, f), TOP) for f in names]
    for f in files:
        src = os.path.join(TOP, f)
        if os.path.lexists(src):  # not one deleted and not yet committed
            os.makedirs(os.path.dirname(os.path.join(to, f)), exist_ok=True)
            shutil.copy2(src, os.path.join(to, f), follow_symlinks=False)


@dataclass
class Variant:
    """main.cpp with one change, built as one recipe says, and the commands
    run in it, in the pages' order."""
    folder: str
    main_cpp: str
    build: str
    commands: list = field(default_factory=list)
    built: tuple = None  # (status, what the build said)
    ran: dict = field(default_factory=dict)  # command -> (status, what it printed)

    def make(self):
        project = os.path.join(self.folder, 'project')
        copy_project(project)
        with open(os.path.join(project, 'main.cpp'), 'w', encoding='utf-8') as f:
            f.write(self.main_cpp)
        if self.build:
            preset, *args = shlex.split(self.build)
            status, said = run(['cmake', '--preset', preset, '-DBUILD_TESTING=OFF', *args],
                               project)
            if status == 0:
                status, said = run(['cmake', '--build', '--preset', preset], project)
            self.built = status, said
            if status != 0:
                return
        for command in self.commands:
            self.ran[command] = run(['bash', '-o', 'pipefail', '-c', command], project,
                                    preload=True)


@dataclass
class ShRun:
    """A page's sh blocks, run in order in a fresh copy."""
    folder: str
    blocks: list
    ran: list = field(default_factory=list)  # (status, what it printed), by block
    unclean: str = ''

    def make(self):
        copy = os.path.join(self.folder, 'copy')
        copy_project(copy)
        git('init', '-q', cwd=copy)
        git('add', '-A', cwd=copy)
        git('-c', 'user.name=check', '-c', 'user.email=check@localhost', 'commit', '-qm', 'page',
            cwd=copy)
        for b in self.blocks:
            self.ran.append(run(['bash', '-euo', 'pipefail', '-c', b.text], copy))
        self.unclean = git('status', '--porcelain', cwd=copy)


def picture_faults(page):
    """What pandoc does not show as a picture, and the numbers a picture's
    text gives that the picture does not show (the program's values are drawn
    from its transcript)."""
    faults = []
    for dialect in ('gfm', 'markdown'):
        # Older readers take a bracket in a picture's text for the start of a
        # link, and show the picture as text.
        shown = len(list(find(json.loads(pandoc(['-f', dialect, '-t', 'json'],
                                                page.path))['blocks'], 'Image')))
        if shown != page.pictures:
            faults.append(f'{page.path}: pandoc -f {dialect} shows {shown} of its '
                          f'{page.pictures} pictures as pictures')
    tree = json.loads(pandoc(['-f', 'gfm+sourcepos', '-t', 'json'], page.path))
    for image in find(tree['blocks'], 'Image'):
        src = image['c'][2][0]
        place = f'{page.path}:{(lines_of(image["c"][0]) or (0,))[0]}'
        if not src.endswith('.svg'):
            continue
        path = os.path.join(os.path.dirname(os.path.abspath(page.path)), src)
        if not os.path.isfile(path):
            faults.append(f'{place}: it shows the picture {src}, which is not there')
            continue
        with open(path, encoding='utf-8') as f:
            drawn = set(re.findall(r'[0-9]+', re.sub(r'<[^>]*>', ' ', f.read())))
        for number in sorted(set(re.findall(r'[0-9]+', text_of(image['c'][1]))) - drawn):
            faults.append(f'{place}: the text of the picture {src} gives {number}, which '
                          'the picture does not show; mend the text, or the picture (its '
                          'script, pictures/make-pictures.cmake)')
    return faults


# --- Comparing -------------------------------------------------------------

PID = re.compile(r'==[0-9]+==|(?<=process )[0-9]+')
ADDRESS = re.compile(r'\b0x([0-9a-f]+)\b|(?<=  \[)([0-9a-f]+)(?=\]$)')
NEAR = 0x100  # an address this near one shown before is shown by its distance


def shape(line):
    """A line with what varies from run to run and machine to machine
    (addresses, and process ids) masked alike."""
    return ADDRESS.sub(lambda m: '0x…' if m.group(1) else '…', PID.sub('…', line))


def mask(lines):
    """The lines masked, but for how their addresses stand to one another: the
    first address is ‹1›, the next that is far from it ‹2›, and one that is a
    few bytes after ‹1› is ‹1›+0xc."""
    bases = []

    def label(m):
        value = int(m.group(1) or m.group(2), 16)
        prefix = '0x' if m.group(1) else ''
        if value in bases:
            return f'{prefix}‹{bases.index(value) + 1}›'
        for n, base in enumerate(bases, 1):
            if abs(value - base) <= NEAR:
                return f'{prefix}‹{n}›{"+" if value > base else "-"}{abs(value - base):#x}'
        bases.append(value)
        return f'{prefix}‹{len(bases)}›'
    return [ADDRESS.sub(label, PID.sub('…', line)) for line in lines]


def in_order(want, got, key=lambda x: x):
    """The indices of GOT's lines that WANT's lines match, in order; a line of
    WANT's that matches none is passed over, so that it alone shows as the
    difference."""
    found, at = [], 0
    for line in want:
        j = next((j for j in range(at, len(got)) if key(got[j]) == key(line)), None)
        if j is not None:
            found.append(j)
            at = j + 1
    return found


def line_numbers(lines):
    """The main.cpp lines that a transcript names."""
    return [n for line in lines
            for n in re.findall(r'main\.cpp:([0-9]+)|line ([0-9]+)|^([0-9]+)\t', line)
            for n in [''.join(n)]]


def no_columns(line):
    return re.sub(r'(main\.cpp:[0-9]+):[0-9]+', r'\1', line)


# The ways to compare.  Each takes the block the page shows and the lines made,
# and gives the two as they are compared: equal where the page shows what is
# made, and otherwise the page's (-) and what is made (+) for a diff.


def same(block, made):
    return mask(block.text.split('\n')), mask(made)


def some(block, made):
    want = block.text.split('\n')
    return mask(want), mask([made[j] for j in in_order(want, made, shape)])


def alike(block, made):
    return some(Block('code', 0, 0, text=no_columns(block.text)), [no_columns(l) for l in made])


def part(block, made):
    want = block.text.split('\n')
    return mask([want[j] for j in in_order(made, want, shape)]), mask(made)


def quoted(block, made):
    """Each line made is one of the paragraph's backquoted texts."""
    return [l for l in made if l in block.codes], [l for l in made if l]


def table(block, made):
    """The first cell of each row begins a line made, in the table's order."""
    found, at = [], 0
    for cell in block.cells:
        j = next((j for j in range(at, len(made)) if made[j].startswith(cell)), None)
        if j is not None:
            found.append(cell)
            at = j + 1
    return block.cells, found


COMPARE = {'same': same, 'some': some, 'alike': alike, 'part': part, 'quoted': quoted,
           'table': table}


def by_line_numbers(how, block, made):
    """The main.cpp line numbers that the block and what is made name, as HOW
    compares them, where the words of another version of a tool would differ."""
    want, got = line_numbers(block.text.split('\n')), line_numbers(made)
    if how in ('some', 'alike'):
        got = [got[j] for j in in_order(want, got)]
    elif how == 'part':
        want = [want[j] for j in in_order(got, want)]
    return want, got


def updated(how, want, got):
    """The page's lines brought up to date from what is made: a line whose
    masked form is unchanged is kept as the page has it.  An empty block gets
    all that is made, to be cut to what the lesson needs."""
    if not ''.join(want).strip():
        return got
    if how == 'same':
        a, b = mask(want), mask(got)
    else:
        a = [shape(no_columns(l)) for l in want]
        b = [shape(no_columns(l)) for l in got]
    out = []
    for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
        if op == 'equal':
            out += want[i1:i2]
        elif how == 'same':
            out += got[j1:j2]
        elif op == 'replace':
            # The block shows some of what is made: each of its lines here
            # becomes the line made that is most like it, in order.
            j = j1
            for line in want[i1:i2]:
                if j >= j2:
                    break
                best = max(range(j, j2), key=lambda k: difflib.SequenceMatcher(
                    None, line, got[k]).ratio())
                out.append(got[best])
                j = best + 1
    return out


# --- Reporting -------------------------------------------------------------


class Report:
    """What the check says, in order, and how many failures it counted."""

    def __init__(self):
        self.failures = 0

    def fail(self, where, message, *detail):
        self.failures += 1
        print(f'FAIL: {where}: {message}')
        for d in detail:
            if d:
                print(d)

    def say(self, text):
        print(text)


def made_text(text, folder):
    """What was made, as the pages show it: without the lines of make's own
    around the compiler's words, and with the folder left out of paths."""
    lines = [l for l in text.rstrip('\n').split('\n')
             if not re.match(r'\[ *[0-9]+%\] |g?make(\[[0-9]+\])?: ', l)]
    return [l.replace(folder + '/', '') for l in lines]


def made_by(job, sh_runs, report):
    """What the recipe made on its page, as (status, lines, how it was made),
    or None where there is nothing to check."""
    r, page, where = job.recipe, job.page, job.where
    if r.sh:
        shrun = sh_runs[page.path]
        index = next(i for i, b in enumerate(shrun.blocks) if b is page.marks[r.sh].block)
        status, text = shrun.ran[index]
        if status != 0:
            report.say(f'not checked: {where}: the sh block {r.sh} failed')
            return None
        made = made_text(text, os.path.join(shrun.folder, 'copy'))
        what = 'the page\'s own run of its sh blocks'
    elif job.variant:
        v = job.variant
        project = os.path.join(v.folder, 'project')
        what = 'main.cpp' + (' with the recipe\'s diff' if job.change else '')
        if r.build:
            what += f', built with --preset {r.build}'
            status, text = v.built
            if status != 0 and job.command is not None:
                report.fail(where, f'{what} does not build; mend the recipe, or main.cpp',
                            '\n'.join(made_text(text, project)))
                return None
        if job.command is not None:
            what += ', with its commands run'
            status, text = v.ran[job.command]
        made = made_text(text, project)
    else:
        return None
    return status, made, what


def check(job, sh_runs, report, mode, leftovers):
    """One recipe's checks on one page; a block's update, where asked, is
    returned as (Block, new lines)."""
    r, page, where = job.recipe, job.page, job.where
    # A cpp block shows lines that its recipe's diff adds.
    block = job.mark.block
    if block.kind == 'code' and block.lang == 'cpp' and job.change:
        added = {l[1:].strip() for h in job.change for l in h.lines if l.startswith('+')}
        for line in block.text.split('\n'):
            if line.strip() and line.strip() not in added:
                report.fail(where, 'the page shows a line that its recipe\'s diff does not '
                            f'add; mend the block or the recipe\'s diff', line)
    result = made_by(job, sh_runs, report)
    if not result:
        return None
    status, made, what = result
    show = '\n'.join(made)
    if r.status == 'fails' and status == 0 or r.status != 'fails' and status != r.status:
        report.fail(where, f'{what} ends with status {status}, not {r.status}; mend the '
                    'recipe or the block it runs, or main.cpp', show)
    if r.addresses:
        distinct = {m for l in made for m in re.findall(r'  \[([0-9a-f]+)\]$', l)}
        if len(distinct) != {'equal': 1, 'differ': 2}[r.addresses]:
            report.fail(where, f'the addresses of {what} are not {r.addresses}; mend the page, '
                        'or main.cpp', show)
    if r.leak:
        leaked = 'reported' if 'LeakSanitizer: detected memory leaks' in show else 'none'
        if leaked != r.leak:
            report.fail(where, f'with {what}, the leak checker\'s report is {leaked}, not '
                        f'{r.leak}; mend the page, or main.cpp', show)
    for pattern in r.contains:
        if not any(re.search(pattern, l) for l in made):
            report.fail(where, f'nothing {what} makes matches {pattern}; mend the page, or '
                        'main.cpp', show)
    if not r.how:
        return None
    target = job.target
    if r.against:
        where += f', against {r.against}'
    differs = r.tool and tools[r.tool] != r.version
    if mode == 'show':
        report.say(f'== {where}: {what}')
        if differs:
            report.say(f'(this machine has {r.tool} {tools[r.tool] or "none"}, the page quotes '
                       f'{r.version}: do not paste its words, only its line numbers)')
        report.say(show)
    if differs:
        want, got = by_line_numbers(r.how, target, made)
        leftovers.append((where, r.tool, r.version, bool(want or got)))
    else:
        want, got = COMPARE[r.how](target, made)
    if want == got:
        return None
    if mode == 'update' and not differs and r.how in UPDATABLE:
        new = updated(r.how, target.text.split('\n'), made)
        a, b = COMPARE[r.how](Block('code', 0, 0, text='\n'.join(new)), made)
        if a == b:
            report.say(f'updated: {page.path}:{target.line}, the block that {where} '
                       'compares')
            return target, new
        report.say(f'not updated: {page.path}:{target.line}: what is made could not be '
                   'put in the block')
    elif mode == 'update':
        report.say(f'not updated: {page.path}:{target.line}: '
                   + ('this machine lacks the tool\'s version that the page quotes'
                      if differs else f'compare: {r.how} is mended by hand'))
    diff = difflib.unified_diff(want, got, page.path, 'made here', lineterm='', n=3)
    mend = {'quoted': 'the paragraph', 'table': 'the table'}.get(
        r.how, 'the block (tests/check-pages.sh --update writes what is made)')
    report.fail(where, f'the page shows (-) what is not made here (+) from {what}; mend '
                f'{mend}, or main.cpp', '\n'.join(list(diff)[2:]),
                '' if r.how == 'same' else 'where the page shows some of what is made here:\n'
                + '\n'.join(shape(l) for l in made))
    return None


def rewrite(path, updates):
    """The page with each updated block's lines between its fences."""
    with open(path, encoding='utf-8', newline='') as f:
        lines = f.read().split('\n')
    eol = '\r' if lines and lines[0].endswith('\r') else ''
    for block, new in sorted(updates, key=lambda u: -u[0].line):
        opening, closing = lines[block.line - 1], lines[block.last - 1]
        indent = re.match(r'[ \t]*', opening).group()
        if not re.match(r'[ \t]*(```|~~~)', opening) or not re.match(r'[ \t]*(```|~~~)',
                                                                      closing):
            raise RuntimeError(f'{path}:{block.line}: the block is not between fences at '
                               f'lines {block.line} and {block.last}')
        lines[block.line:block.last - 1] = [(indent + l if l else l) + eol for l in new]
    with open(path, 'w', encoding='utf-8', newline='') as f:
        f.write('\n'.join(lines))


def version(tool):
    try:
        out = subprocess.run([tool, '--version'], capture_output=True, text=True).stdout
    except OSError:
        return None
    found = re.findall(r'([0-9]+)\.[0-9.]+', out.split('\n')[0])
    return found[-1] if found else None


tools = {}


def main(argv):
    mode = 'check'
    if argv and argv[0] in ('--show', '--update'):
        mode = argv.pop(0)[2:]
    for a in argv:
        if a.startswith('-'):
            print(f'check-pages: no option {a} (--show, --update)')
            return 2
    os.chdir(TOP)
    report = Report()
    # Reading, and refusing what cannot be read, before anything is made.
    refused, read = [], {}
    for path in dict.fromkeys([HOME, *(argv or PAGES)]):
        try:
            read[path] = read_page(path)
        except Refused as e:
            refused.append(e)
    home = read.get(HOME)
    pages = [read[p] for p in (argv or PAGES) if p in read]
    recipes = {}
    for mark in home.marks.values() if home else ():
        try:
            recipes[mark.name] = parse_recipe(mark, HOME) if mark.body is not None \
                else Recipe(mark.name, mark.line)
        except Refused as e:
            refused.append(e)
            recipes[mark.name] = None
    if home:
        with open('main.cpp', encoding='utf-8') as f:
            main_cpp = f.read()
        jobs = plan(pages, recipes, main_cpp, refused)
    for e in refused:
        report.fail(e.place, e.message, e.detail)
    if refused:
        print(f'{len(refused)} of what the pages say cannot be read; nothing was made')
        return 1
    for t in TOOLS:
        tools[t] = version(t)

    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    subprocess.run(['g++', '-shared', '-fPIC', '-O2', 'tests/run32.cpp', '-o',
                    os.path.join(WORK, 'run32.so'), '-ldl'], check=True)
    # Each (change, build) is made once, with its commands in the pages' order.
    variants, sh_runs = {}, {}
    for job in jobs:
        if not (job.recipe.build or job.command is not None):
            continue
        text = apply(main_cpp, job.change, job.mark.name)
        key = (text, job.recipe.build)
        if key not in variants:
            variants[key] = Variant(os.path.join(WORK, f'v{len(variants)}'), text,
                                    job.recipe.build)
        job.variant = variants[key]
        if job.command is not None and job.command not in job.variant.commands:
            job.variant.commands.append(job.command)
    for n, page in enumerate(pages):
        sh_runs[page.path] = ShRun(os.path.join(WORK, f'page{n}'),
                                   [b for b in page.blocks if b.kind == 'code' and b.lang == 'sh'])
    # Side by side, as many as the machine has processors: the pages' sh blocks
    # first, as they take longest.
    with concurrent.futures.ThreadPoolExecutor(max(2, os.cpu_count() or 2)) as pool:
        made = [pool.submit(x.make) for x in [*sh_runs.values(), *variants.values()]]
        pictures = {p.path: pool.submit(picture_faults, p) for p in pages}
        for m in made:
            m.result()  # a fault of the check's own stops it here
    leftovers = []
    for page in pages:
        report.say(f'== {page.path}')
        shrun = sh_runs[page.path]
        for b, (status, text) in zip(shrun.blocks, shrun.ran):
            if status != 0:
                report.fail(f'{page.path}:{b.line}', f'the sh block ends with status {status} '
                            'when the page\'s sh blocks run in order; mend the block',
                            '\n'.join(made_text(text, os.path.join(shrun.folder, 'copy'))[-20:]))
        if shrun.unclean:
            report.fail(page.path, 'its sh blocks leave git status unclean; mend them',
                        shrun.unclean.rstrip('\n'))
        updates = {}  # a block's line -> (Block, its new lines)
        for job in jobs:
            if job.page is page:
                u = check(job, sh_runs, report, mode, leftovers)
                if u and updates.setdefault(u[0].line, u)[1] != u[1]:
                    report.fail(f'{page.path}:{u[0].line}', 'two recipes that compare this '
                                'block would write it differently; mend it by hand')
                    updates[u[0].line] = None
        for fault in pictures[page.path].result():
            report.fail(fault.split(': ', 1)[0], fault.split(': ', 1)[1])
        if any(updates.values()):
            rewrite(page.path, [u for u in updates.values() if u])
    by_lines = [w for w, _, _, numbers in leftovers if numbers]
    by_status = [w for w, _, _, numbers in leftovers if not numbers]
    if leftovers:
        have = ', '.join(f'{t} {v or "none"}' for t, v in tools.items())
        if by_lines:
            report.say(f'compared by main.cpp\'s line numbers only, as this machine has {have}, '
                       f'not the version the page quotes: {"; ".join(by_lines)}')
        if by_status:
            report.say('compared by nothing but their status, as they name no line of main.cpp '
                       f'either: {"; ".join(by_status)}')
    if report.failures:
        print(f'{report.failures} of what the pages give or show fail here; '
              'tests/check-pages.sh --show prints what is made')
        return 1
    print('the pages\' commands run, and they show what is made here')
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv[1:]))
    except Exception:  # a fault of the check's own: never a pass
        traceback.print_exc()
        print('check-pages: the check itself broke (above); nothing was judged')
        sys.exit(2)
