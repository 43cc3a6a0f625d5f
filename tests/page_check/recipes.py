"""Recipes: the keys of a <!-- check: --> comment, read into records and
then checked; the change each makes to main.cpp; and the job that a recipe
becomes on a page."""

import re
import shlex
from dataclasses import dataclass, field
from .pages import Block, Fault, Mark, NAME, Page
from .running import tools_of


@dataclass
class Diff:
    """A recipe's diff: the change of the recipe NAME, or runs of lines of its
    own, each (place, lines)."""
    name: str = None
    runs: list = None


@dataclass
class Recipe:
    name: str
    line: int
    page: str  # where it is written
    diffs: list = field(default_factory=list)  # of Diff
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
    platform: str = None  # the platform whose run the block shows, if not this machine's
    faults: list = field(default_factory=list)

    def names(self):
        """The recipes this one takes something from."""
        out = [d.name for d in self.diffs if d.name]
        for name in (self.block, self.against):
            if name and name != self.name:
                out.append(name)
        return out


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
    'compare': (r'(same|some|in|numbers)(,[ \t]*digits)?(?:,[ \t]*(g\+\+|clang\+\+|gdb)'
                r'[ \t]+([0-9]+))?', 'same, some, in or numbers, then perhaps ", digits", then '
                'perhaps '
                '", TOOL VERSION" (g++, clang++ or gdb)'),
    'platform': (r'\S.*', 'the platform whose run the block shows (Windows, say)'),
}
REPEATABLE = ('diff', 'contains')


@dataclass
class Record:
    """One key of a recipe as it stands: its value, its line, and the lines
    that belong to it (a diff's, or a command's after a backslash)."""
    key: str
    value: str
    line: int
    lines: list = field(default_factory=list)


def is_diff_line(line):
    return line[:1] in ('-', '+', ' ', '') or line.startswith('@@')


def records(mark, page):
    """The first step of reading a recipe: its lines as records, and a Fault
    for each line that is no key."""
    out, faults = [], []
    for n, line in enumerate(mark.body, mark.line + 1):
        last = out[-1] if out else None
        if last and last.key == 'run' and (last.lines or [last.value])[-1].endswith('\\'):
            last.lines.append(line)
            continue
        if last and last.key == 'diff' and not re.fullmatch(NAME, last.value) and \
                is_diff_line(line):  # a named diff takes no lines
            last.lines.append(line)
            continue
        m = re.fullmatch(r'([a-z]+):[ \t]*(.*?)[ \t]*', line)
        if m:
            out.append(Record(m[1], m[2], n))
        else:
            faults.append(Fault(f'{page}:{n}', f'recipe {mark.name}: cannot read "{line}": a key '
                                'is a word and a colon, and a diff\'s lines follow diff:'))
    return out, faults


def value_fault(record, given, presets):
    """What is wrong with a record's key or value, or None."""
    key, value = record.key, record.value
    if key not in KEYS:
        return f'no key {key}: ({", ".join(KEYS)})'
    if key in given and key not in REPEATABLE:
        return f'{key}: is given twice (at line {given[key]} too)'
    pattern, words = KEYS[key]
    if not re.fullmatch(pattern, value):
        return f'{key}: is {words}, not "{value}"'
    if key == 'build' and value.split()[0] not in presets:
        return f'build: {value}: no preset of CMakePresets.json is named so ' \
            f'({", ".join(sorted(presets))})'
    if key == 'contains':
        try:
            re.compile(value)
        except re.error as e:
            return f'contains: {value} is no regular expression ({e})'
    return None


def take(r, record, place):
    """Sets what a record, whose value is sound, says on recipe R."""
    key, value = record.key, record.value
    m = re.fullmatch(KEYS[key][0], value)
    if key == 'diff':
        r.diffs.append(Diff(value) if value else Diff(runs=hunks(record.lines, place)))
    elif key == 'run' and re.fullmatch(rf'block([ \t]+{NAME})?', value):
        r.block = value[5:].strip() or r.name
    elif key == 'run':
        r.run = '\n'.join([value] + record.lines)
    elif key == 'compare':
        r.how, r.digits, r.tool, r.version = m[1], bool(m[2]), m[3], m[4]
    elif key == 'contains':
        r.contains.append(value)
    elif key == 'build':
        r.build = shlex.split(value)
    elif key == 'status':
        r.status = value if value == 'fails' else int(value)
    else:
        setattr(r, key, value)


def read_recipe(mark, page, presets):
    """A recipe, read in two steps: its lines into records, then each record
    checked and taken; what cannot be read or taken goes to its faults."""
    r = Recipe(mark.name, mark.line, page)
    said, r.faults = records(mark, page)
    given = {}  # each key, and the line it stands on
    for record in said:
        try:
            why = value_fault(record, given, presets)
            if why is None:
                take(r, record, f'{page}:{record.line + 1}')
        except Fault as e:
            r.faults.append(Fault(e.place, f'recipe {r.name}: {e.message}', e.detail))
            continue
        if why:
            r.faults.append(Fault(f'{page}:{record.line}', f'recipe {r.name}: {why}'))
        else:
            given[record.key] = record.line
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
        if d.name in recipes:
            loop = cycle(d.name, recipes, path + (name,))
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
        taken = change_of(recipes[d.name], page, recipes, where) if d.name else d.runs
        if not taken:
            raise Fault(f'{r.page}:{r.line}', f'recipe {r.name}: diff: {d.name} names a recipe '
                        'that makes no change')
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
    at: int = None  # where its command stands among the copy's, if it runs one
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
        kinds = {'same': ('code', 'table'), 'some': ('code',), 'in': ('code', 'text'),
                 'numbers': ('text',)}[r.how]
        if job.target.kind not in kinds:
            refuse(f'recipe {r.name}: compare: {r.how} compares a {" or ".join(kinds)} block, '
                   f'and the {job.target.kind} block at line {job.target.line} is not one')
    if r.build:
        job.tools.append('cmake')
    job.tools += tools_of(job.command or '')
    return job


def makes(r):
    """Whether recipe R makes something to judge."""
    return bool(r.run or r.block or r.build)


def choose(k, recipes):
    """The recipes that -k K chooses: those whose names hold K (all, without
    -k), and where one makes nothing itself, those that use it, and so on."""
    if k is None:
        return list(recipes)
    chosen = [n for n in recipes if k in n]
    idle = [n for n in chosen if not makes(recipes[n])]
    while idle:  # through those that make nothing either
        users = [n for n, r in recipes.items()
                 if n not in chosen and any(x in idle for x in r.names())]
        chosen += users
        idle = [n for n in users if not makes(recipes[n])]
    return chosen
