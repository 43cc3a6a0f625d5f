"""Reading a page: its blocks, the recipes' comments before them, and what
its prose says that is not words (backquoted texts, numbers, links,
pictures, and the code in its code blocks' comments), section by section."""

import difflib
import functools
import json
import os
import re
import select
import subprocess
import tempfile
import threading
from dataclasses import dataclass, field


NAME = r'[A-Za-z0-9._-]+'
GAP = '...'  # a line of its own where a block leaves lines out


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
    text: str = ''  # a paragraph's as written, without comments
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
    sections: list  # its headings, after one for its top
    said: list  # what it says that is not words, in order
    paragraphs: list = field(default_factory=list)  # its paragraphs, list items and headings

    def says(self, kind, section=None):
        """What it says of the kind, as (text, line), in one section or all."""
        return [(s.text, s.line) for s in self.said
                if s.kind == kind and section in (None, s.section)]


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


@functools.lru_cache(maxsize=None)  # a page is read again for the links that land on it
def pandoc(dialect, text):
    return json.loads(READER.read(dialect, text))['blocks']


class Reader:
    """One pandoc, kept running, that reads each text it is given: starting
    pandoc takes longer than reading a page, and the self-test reads
    hundreds.  reader.lua says what passes between them."""

    TIMEOUT = 20  # s; a page takes less than one
    HERE = os.path.dirname(os.path.abspath(__file__))  # before the check leaves the folder

    def __init__(self):
        self.lock = threading.Lock()  # the rules read pages side by side
        self.pandoc = self.pid = None
        self.failed = None  # what a pandoc that read no page said: none is started again

    def read(self, dialect, text):
        data = text.encode()
        with self.lock:
            # A process forked from this one starts its own.
            if self.pandoc is None or self.pandoc.poll() is not None or \
                    self.pid != os.getpid():
                if self.failed and self.pid == os.getpid():
                    raise RuntimeError(self.failed)
                self.start()
            try:
                self.pandoc.stdin.write(f'{dialect} {len(data)}\n'.encode() + data)
                self.pandoc.stdin.flush()
                # Its answer comes in one write, whole, or not at all.
                if not select.select([self.pandoc.stdout], [], [], self.TIMEOUT)[0]:
                    self.pandoc.kill()
                line = self.pandoc.stdout.readline()
            except BrokenPipeError:
                line = b''
            if not line.endswith(b'\n'):
                self.pandoc.wait()
                self.errors.seek(0)
                self.failed = (f'pandoc -f {dialect} read no page (it needs 2.17 or newer, and '
                               f'answers within {self.TIMEOUT} s): '
                               f'{self.errors.read().decode(errors="replace")}')
                raise RuntimeError(self.failed)
            return line

    def start(self):
        self.errors = tempfile.TemporaryFile()  # read only when it fails
        # From its own folder: pandoc cannot read a path's Hangul in the C
        # locale.
        self.pandoc = subprocess.Popen(['pandoc', '--lua-filter', 'reader.lua', '-f', 'markdown',
                                        '-t', 'json', '-o', os.devnull, os.devnull],
                                       cwd=self.HERE,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=self.errors)
        self.pid = os.getpid()


READER = Reader()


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
    # A paragraph's text, as the page writes it, without comments.
    prose = re.sub(r'<!--.*?-->', lambda m: re.sub(r'[^\n]', ' ', m[0]), text,
                   flags=re.S).split('\n')
    for b in blocks:
        if b.kind == 'text':
            b.text = '\n'.join(prose[b.line - 1:b.last])
    return Page(path, home, marks, blocks, text, tree, *what_it_says(tree))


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


@dataclass
class Section:
    """A heading of a page, and the line it stands on."""
    title: str
    line: int


@dataclass
class Said:
    """One thing that a page says that is not words."""
    kind: str  # code (backquoted), number, link, picture, or comments (a code block's)
    text: object  # for comments, the code and numbers of each comment of the block
    line: int
    section: int  # the index of its section among the page's
    word: str = ''  # for a number, the word it stands in
    label: str = ''  # for a link, its text
    paragraph: int = -1  # for a number, the index of its paragraph among the page's


@dataclass
class Paragraph:
    """A paragraph, a list item's paragraph, a table's cell or a heading: where
    a page's numbers stand, in order."""
    section: int
    line: int
    text: str  # its words, code included, each once spaced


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


def walk(tree):
    """Every element of a page, in the page's order, with the line it stands on."""
    line, todo = 1, [tree]
    while todo:
        x = todo.pop()
        if isinstance(x, list):
            todo += reversed(x)
            continue
        if not isinstance(x, dict) or 't' not in x:
            continue
        t, c = x['t'], x.get('c')
        attr = {'Header': 1, 'Span': 0, 'Div': 0}.get(t)
        if attr is not None:
            line = position(c[attr]) or line
        yield x, line
        if t not in ('Code', 'Str', 'RawInline', 'RawBlock', 'CodeBlock') and isinstance(c, list):
            todo += reversed(c)


# A number in words counts as the number.  The rule is small, and read the
# same on both pages of a pair:
# - English: two to twelve, and twice (2), each a word of its own.  "one" is
#   left out: it mostly says "a" or "each" ("one row per line", "the one in
#   the README"), where the Korean page gives no number.
# - Korean: the native numbers that stand before a word, 두 (2), 세 (3), 네 (4),
#   다섯 (5) to 아홉 (9), each a word of its own, but not before 번째: 두 번째 is
#   "second", and an ordinal is no number in English either.  Left out: 한 and
#   하나 (as "one"), 둘, 셋, 넷 (둘 다 is "both"), 열 (also "column"), and the
#   Sino-Korean 일, 이, 삼, ... (other words alone): the pages give those in
#   digits.
NUMBER = r'[0-9]+(?:\.[0-9]+)*'
ENGLISH_NUMBERS = {w: n for n, w in enumerate(
    'two three four five six seven eight nine ten eleven twelve'.split(), 2)}
ENGLISH_NUMBERS['twice'] = 2
KOREAN_NUMBERS = {w: n for n, w in enumerate('두 세 네 다섯 여섯 일곱 여덟 아홉'.split(), 2)}


def number_word(word, after):
    """The number that WORD gives in words, with AFTER the word after it
    (empty at the paragraph's end), or None."""
    english = ENGLISH_NUMBERS.get(re.sub(r'^[^\w]+|[^\w]+$', '', word).lower())
    if english and re.fullmatch(r'[(\[]?[A-Za-z]+[)\].,:;!?]*', word):
        return english
    if word in KOREAN_NUMBERS and after and not after.startswith('번째'):
        return KOREAN_NUMBERS[word]
    return None


def what_it_says(tree):
    """A page's sections, what it says that is not words, in order, and its
    paragraphs."""
    sections, said, paragraphs = [Section('(the top)', 1)], [], []
    # pandoc gives a word in pieces, its marks apart (4096바이트(16진수로 is
    # three), and the numbers are read from whole words: the pieces with no
    # space between are joined again.
    words = []  # the paragraph's words so far: [text, line, whether it is code]
    spaced = True  # whether the next Str starts a word

    def close_paragraph():  # says the numbers of the paragraph read, in its order
        index = len(paragraphs) - 1
        here = paragraphs[-1].section if paragraphs else 0
        for n, (word, line, code) in enumerate(words):
            if code:
                continue
            said.extend(Said('number', x, line, here, word, paragraph=index)
                        for x in re.findall(NUMBER, word))
            value = number_word(word, words[n + 1][0] if n + 1 < len(words) else '')
            if value:
                said.append(Said('number', str(value), line, here, word, paragraph=index))
        if paragraphs:
            paragraphs[-1].text = ' '.join(w for w, _, _ in words)
        words.clear()

    for x, line in walk(tree):
        t, c = x['t'], x.get('c')
        if t in ('Para', 'Plain', 'Header'):
            close_paragraph()
            spaced = True
        here = len(sections) - 1
        if t == 'Header':
            sections.append(Section(text_of(c[2]).strip(), line))
            here += 1
        if t in ('Para', 'Plain', 'Header'):
            paragraphs.append(Paragraph(here, line, ''))
        elif t == 'Code':
            said.append(Said('code', c[1], line, here))
            words.append([c[1], line, True])
            spaced = True
        elif t == 'Str':
            if spaced or not words or words[-1][2]:
                words.append([c, line, False])
            else:
                words[-1][0] += c
            spaced = False
        elif t in ('Space', 'SoftBreak', 'LineBreak'):
            spaced = True
        elif t in ('Link', 'Image'):
            said.append(Said('link' if t == 'Link' else 'picture', c[2][0], line, here,
                             label=text_of(c[1]).strip()))
            spaced = True  # its text starts a word: ([두 주소 값](#두-주소-값) 참고)
        elif t == 'CodeBlock':
            block = Block('code', line, line, (c[0][1] or [''])[0], c[1])
            said.append(Said('comments', comments_of(block), line, here))
    close_paragraph()
    return sections, said, paragraphs


def headings(path):
    """A page's headings, in order, as (the anchor GitHub makes of it, its
    text): pandoc's gfm reader makes the same anchors."""
    with open(path, encoding='utf-8') as f:
        return headings_of(f.read())


@functools.lru_cache(maxsize=None)  # each page's are looked for by each of its links
def headings_of(text):
    return [(h['c'][1][0], text_of(h['c'][2]).strip())
            for h in find(pandoc('gfm+sourcepos', text), 'Header')]
