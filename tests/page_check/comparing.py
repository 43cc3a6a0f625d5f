"""Comparing what is made with what a page shows, and --update, which
writes what is made into the page."""

import difflib
import re
import shlex
from dataclasses import dataclass, field
from .pages import Block, Fault, GAP


PID = re.compile(r'==[0-9]+==|(?<=process )[0-9]+')
ADDRESS = re.compile(r'\b0x([0-9a-f]+)\b|\[([0-9a-f]{5,16})\]')
NEAR = 0x100  # an address this near one shown before is shown by its distance


def shape(line):
    """A line with every address and process id masked alike."""
    return ADDRESS.sub(lambda m: '0x…' if m[1] else '[…]', PID.sub('…', line))


def numbering():
    """A function that numbers addresses as they come: each by the first
    address before it that stands near (from 1), with its distance from it."""
    bases = []

    def number(value):
        n = next((n for n, b in enumerate(bases, 1) if abs(value - b) <= NEAR), None)
        if n is None:
            bases.append(value)
            n = len(bases)
        return n, value - bases[n - 1]

    return number


def mask(lines, digits=False):
    """The lines masked, but for how their addresses stand to one another (<1>,
    <1>+0xc, <2>), and with DIGITS, whether it has 8 digits at most (<1:8>, <1:16>)."""
    number = numbering()

    def label(m):
        hex_digits = m[1] or m[2]
        n, distance = number(int(hex_digits, 16))
        width = ''
        if digits:
            width = ':8' if len(hex_digits) <= 8 else ':16'
        text = f'‹{n}{width}›'
        if distance:
            text += f'{"+" if distance > 0 else "-"}{abs(distance):#x}'
        return f'0x{text}' if m[1] else f'[{text}]'

    return [ADDRESS.sub(label, PID.sub('…', line)) for line in lines]


def their_addresses(old, new):
    """NEW with each address written as OLD writes the address that masks
    alike (its number and distance), for a block that shows another
    platform's run: or None where NEW has an address that OLD shows none
    like."""
    number, shown = numbering(), {}  # an address's number -> (value, digits) in OLD
    for line in old:
        for m in ADDRESS.finditer(line):
            hex_digits = m[1] or m[2]
            n, distance = number(int(hex_digits, 16))
            shown.setdefault(n, (int(hex_digits, 16) - distance, len(hex_digits)))
    number, lacking = numbering(), []

    def theirs(m):
        n, distance = number(int(m[1] or m[2], 16))
        if n not in shown or shown[n][0] + distance < 0:
            lacking.append(m[0])
            return m[0]
        base, width = shown[n]
        hex_digits = f'{base + distance:0{width}x}'
        return f'0x{hex_digits}' if m[1] else f'[{hex_digits}]'

    out = [ADDRESS.sub(theirs, line) for line in new]
    return None if lacking else out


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


def compare_same(target, made, digits):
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


def compare_some(target, made, digits):
    """Each run of the block against the lines made that it shows."""
    want, got = aligned(target, made)
    return mask(want, digits), mask(got, digits)


def compare_in(target, made, digits):
    shown = target.shown()
    made = [line for line in made if line.strip()]
    return mask([shown[j] for j in in_order(made, shown, shape)], digits), mask(made, digits)


def compare_numbers(target, made, digits):
    """The numbers made, each given by the paragraph, in the order
    made: those it gives in order, against all made."""
    given = re.findall(r'[0-9]+', target.text)
    made = [n for line in made for n in re.findall(r'[0-9]+', line)]
    return [given[j] for j in in_order(made, given)], made


# Each way to compare, by its name in a recipe's compare: key.
COMPARE = {'same': compare_same, 'some': compare_some, 'in': compare_in,
           'numbers': compare_numbers}


def by_line_numbers(how, target, made):
    """What HOW compares of main.cpp's line numbers alone, for another version."""
    def quoted(lines):
        return [''.join(n) for line in lines for n in re.findall(
            r'main\.cpp:([0-9]+)|line ([0-9]+)|^([0-9]+)\t', line)]

    want, got = quoted(target.shown()), quoted(made)
    if how == 'some':
        got = [got[j] for j in in_order(want, got)]
    elif how == 'in':
        want = [want[j] for j in in_order(got, want)]
    return want, got


def updated(how, target, made):
    """What --update writes in a block compared as HOW: (its lines, whether
    they are all that is made, the block's lines that it leaves out).  A same
    block gets all that is made, as does a some block none of whose lines is
    like one made (it was empty, or held a placeholder).  Else each line of a
    some block becomes the line made that the compare puts beside it; its
    gaps stay, a gap goes where lines made now stand between two of its
    lines, and a line that nothing made is like goes."""
    lines = target.lines()
    if how == 'same':
        return list(made), True, []
    at = align(lines, made)
    if not any(j is not None and made[j].strip() for j in at):
        return list(made), True, []
    out, before, dropped = [], None, []
    for line, j in zip(lines, at):
        if line.strip() == GAP:
            before = None
            if out[-1:] != [GAP]:
                out.append(GAP)
        elif j is None:
            dropped.append(line)
        else:
            if before is not None and j != before + 1:
                out.append(GAP)
            out.append(made[j])
            before = j
    return out, False, dropped


def made_by(job):
    """What the recipe made on its page, as the page shows it (without make's
    lines, and paths without the folder): (status, lines, how it was made)."""
    r, c = job.recipe, job.copy
    status, text = c.built
    what = 'main.cpp'
    if job.change:
        what += ' with the recipe\'s diff'
    if job.sh:
        what = 'the page\'s own run of its sh blocks'
        if c.ran[job.at] is None:
            raise Fault(job.where, f'not checked, as the sh block {r.block} is not run here')
        if c.ran[job.at][0] != 0:
            raise Fault(job.where, f'not checked, as the sh block {r.block} failed')
    if r.build:
        what += f', built with --preset {shlex.join(r.build)}'

    def shown(text):
        return [line.replace(c.folder + '/project/', '')
                for line in text.rstrip('\n').split('\n')
                if not re.match(r'\[ *[0-9]+%\] |g?make(\[[0-9]+\])?: ', line)]

    if r.build and status != 0 and job.at is not None:
        raise Fault(job.where, f'{what} does not build; mend the recipe, or main.cpp',
                    '\n'.join(shown(text)))
    if job.at is not None:
        if job.command:
            what += ', with its commands run'
        status, text = c.ran[job.at]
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
    failed: Fault = None  # the run failed: it ended with another status, or a tool's error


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


# What gdb, CMake and bash say of a command of theirs that went wrong.  gdb
# -batch ends with status 0 all the same, and a recipe that expects a
# compiler's status 1 would take CMake's for it.
TOOL_ERROR = re.compile(r'(Function ".*" not defined\.|No symbol ".*" in current context\.|'
                        r'No source file named .*|CMake Error\b.*|.*: command not found)')
HEAD = 12  # the lines of a failed run that a fault shows


def failed_run(job, status, made, what):
    """A Fault where the run failed: it ended with a status that the recipe
    does not expect, or a tool said an error that neither its contains: nor
    its block shows."""
    r = job.recipe
    head = '\n'.join(made[:HEAD] + [f'({len(made) - HEAD} more lines)'] * (len(made) > HEAD))
    if status != r.status and not (r.status == 'fails' and status != 0):
        return Fault(job.where, f'{what} ends with status {status}, not {r.status}; mend the '
                     'recipe or the block it runs, or main.cpp', head)
    shown = {shape(line.strip()) for line in job.target.shown()} if job.target else set()
    for line in made:
        if TOOL_ERROR.fullmatch(line.strip()) and shape(line.strip()) not in shown and \
                not any(re.search(p, line) for p in r.contains):
            return Fault(job.where, f'{what} ends with status {status}, but says "{line.strip()}"'
                         ', an error that its recipe does not expect; mend the recipe or the '
                         'block it runs, or main.cpp', head)
    return None


def judge(job, tools):
    """One recipe's checks on one page, against what is made."""
    r, where, target = job.recipe, job.where, job.target
    v = Verdict(shown_lines_faults(job))
    if not job.copy:
        return v
    status, made, v.what = made_by(job)
    v.made, v.show = made, '\n'.join(made)
    v.failed = failed_run(job, status, made, v.what)
    if v.failed:
        return v  # what it made is no run of the page's, to compare or to write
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
    shows = re.findall(r'[0-9]+', target.text) if r.how == 'numbers' else target.shown()
    if not ''.join(shows).strip():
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
    if fences(job.page.text.split('\n'), target) is None:
        return None, 'the block is not between two fences (it is indented, or its closing ' \
            'fence is missing), so it is mended by hand'
    new, all_made, dropped = updated(r.how, target, verdict.made)
    if r.platform:
        new = their_addresses(target.lines(), new)
        if new is None:
            return None, f'the block shows a run on {r.platform}, and what is made here has ' \
                'an address that the block shows none like'
    a, b = COMPARE[r.how](Block('code', 0, 0, text='\n'.join(new)), verdict.made, r.digits)
    if a != b or not ''.join(new).strip():
        return None, 'what is made could not be put in the block'
    return (new, all_made, dropped), None


def fences(lines, block):
    """The prefix before the block's fences (spaces, or a quotation's >), or
    None where it does not stand between two."""
    opening, closing = lines[block.line - 1], lines[block.last - 1]
    fence = r'([ \t>]*)(```|~~~)'
    m = re.match(fence, opening)
    if not m or block.last == block.line or not re.match(fence, closing.rstrip('\r')):
        return None
    return m[1]


# Where a line of what is made names a line of main.cpp: main.cpp:N or
# main.cpp:N:M, and gdb's "line N".
SOURCE_LINE = re.compile(r'main\.cpp:([0-9]+)(?::([0-9]+))?|\bline ([0-9]+)')


def source_lines(text):
    """The main.cpp lines and columns that a text names, as (line, column)."""
    return [(m[1] or m[3], m[2]) for m in SOURCE_LINE.finditer(text)]


def rewrite(page, updates):
    """The page with each updated block's lines between its fences."""
    with open(page.path, encoding='utf-8', newline='') as f:
        lines = f.read().split('\n')
    eol = '\r' if lines[0].endswith('\r') else ''
    for block, new in sorted(updates, key=lambda u: -u[0].line):
        prefix = fences(lines, block)
        lines[block.line:block.last - 1] = [
            (prefix + line if line else prefix.rstrip()) + eol for line in new]
    with open(page.path, 'w', encoding='utf-8', newline='') as f:
        f.write('\n'.join(lines))
