"""The rules between the blocks: what a page says beyond its commands
(its links, its quotes of the project, its prose commands, and what the
two pages of a pair say alike) held to the project and to each other."""

import difflib
import fnmatch
import json
import os
import re
import shlex
from .names import name_faults
from .values import output_like
from .windows import bat_faults
from .pages import (ENGLISH_NUMBERS, KOREAN_NUMBERS, Fault, find, headings, lines_of, pandoc,
                    text_of, uncommented)


SHARED = ('diff', 'cpp', 'sh', 'bash', 'bat')  # the code both pages show alike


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


def page_faults(pages, read, recipes, pairs, names, files):
    """A recipe a page does not name, a bash block no recipe runs, what the
    two pages of a pair show differently, and what a page gives that is not
    so: a link, a command, a name of the project's.  READ holds every page
    read, the English pages among them."""
    for page in pages:
        lacking = [n for n, r in recipes.items() if r.page == page.home and n not in page.marks]
        if lacking:
            yield Fault(page.path, f'it names no block for these recipes of {page.home}: '
                        f'{", ".join(lacking)}; name each, <!-- check: NAME -->')
        # A recipe's command of its own, which may hold a block's, runs no block.
        run = [page.marks[r.block].block for n, r in recipes.items()
               if n in page.marks and r.page == page.home and r.block in page.marks]
        for b in page.blocks:
            if b.lang == 'bash' and b not in run:
                yield Fault(f'{page.path}:{b.line}', 'no recipe runs this bash block; give it '
                            'one (run: block NAME)')
    alone = [p for pair in pairs if len(pair) == 1 for p in pair]
    for page in pages:
        ran = [b.text for b in page.blocks if b.lang in ('sh', 'bat')]
        yield from command_faults(page, ran + commands_of(page, recipes))
        yield from link_faults(page, pairs, files)
        yield from name_faults(page, COMMANDS)
        yield from preset_table_faults(page)
        yield from quote_faults(page, names, files)
        if page.path in alone:  # for those who work on the project: the rest is the learners'
            continue
        if page.path != page.home:
            yield from code_faults(read[page.home], page)
            yield from pair_faults(read[page.home], page, pairs)
        yield from own_command_faults(page, recipes)
        yield from bat_faults(page)
        yield from fact_faults(page)
        yield from named_line_faults(page)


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


def first_of(items, others):
    """Each text that stands more often among ITEMS than among OTHERS, both
    (text, line), with the line where it first stands."""
    mine, theirs = [t for t, _ in items], [t for t, _ in others]
    out = {}
    for text, line in items:
        if text not in out and mine.count(text) > theirs.count(text):
            out[text] = line
    return list(out.items())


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
        if path in pair and len(pair) > 1:  # a page that stands alone is in no language
            mine = next((p.index(page.path) for p in pairs if page.path in p), 0)
            key = f'{pair[0]}, in {"the same" if pair.index(path) == mine else "the other"} ' \
                'language'
    if anchor:
        ids = [i for i, _ in headings(path)] if path.endswith('.md') else []
        if anchor not in ids:
            return target, f'{path} has no heading whose anchor is #{anchor}'
        key += f', heading {ids.index(anchor) + 1}'
    return key, None


def link_faults(page, pairs, files):
    """Links that do not land: on a heading the page has, or a file of the
    project's; and links to a heading whose text does not name it."""
    for s in page.said:
        if s.kind == 'link' and '#' in s.text and not resolve(page, s.text, pairs)[1]:
            path = os.path.normpath(os.path.join(os.path.dirname(page.path),
                                                 s.text.partition('#')[0] or page.path))
            title = dict(headings(path))[s.text.partition('#')[2]]
            if not names_heading(s.label, title):
                yield Fault(f'{page.path}:{s.line}', f'the link "{s.label}" lands on the heading '
                            f'"{title}", which it does not name: give the heading\'s words, '
                            'or its task\'s number')
    for target, line in page.says('link') + page.says('picture'):
        _, why = resolve(page, target, pairs)
        path = os.path.normpath(os.path.join(os.path.dirname(page.path),
                                             target.partition('#')[0]))
        if why is None and target.partition('#')[0] and not re.match(r'[a-z]+:', target) \
                and not any(f == path or f.startswith(path + '/') for f in files):
            why = f'{path} is not one of the project\'s files'
        if why:
            yield Fault(f'{page.path}:{line}', f'the link {target} does not land: {why}')


def names_heading(text, title):
    """Whether a link's text names the heading it lands on: its words are
    the heading's (in any order and case), or it is "task N" or "과제 N" of a
    heading "N. ..."."""
    def words(x):
        return re.findall(r'\w+', x.lower())

    task = re.fullmatch(r'(?:task|과제) ([0-9]+)', text.strip().lower())
    if task:
        return title.startswith(task[1] + '.')
    # A Korean word may carry a particle in the heading: 프로젝트 for 프로젝트로.
    return bool(words(text)) and all(any(h.startswith(w) for h in words(title))
                                     for w in words(text))


def differences(page):
    """What the page gives and its English page does not, on purpose, from
    the lines of its comment "<!-- differs from ... -->": "`TEXT` for `TEXT`:
    why", a backquoted text in place of the English one; "`TEXT`: why", one
    of its own; "WORD: why", a word whose digits are not numbers (16진수);
    'order in "WORDS": why', the paragraph whose words hold WORDS gives its
    numbers in another order.  As (its own texts, the English texts they
    stand for, the words, the paragraphs' words)."""
    m = re.search(r'<!-- differs from [^\n]*\n(.*?)-->', page.text, flags=re.S)
    own, english, words, orders = [], [], [], []
    for line in m[1].strip().split('\n') if m else ():
        line = line.strip()
        m2 = re.fullmatch(r'`([^`]+)`(?: for `([^`]+)`)?: \S.*', line)
        word = re.fullmatch(r'([0-9]+[^\W\d_]+): \S.*', line)
        order = re.fullmatch(r'order in "([^"]+)": \S.*', line)
        if order and re.search(r'[0-9`]', order[1]):
            raise Fault(page.path, f'"<!-- differs from" names the paragraph "{order[1]}" by '
                        'more than words: name it by a few of its words, without code or '
                        'numbers')
        if order:
            orders.append(' '.join(order[1].split()))
            continue
        if m2 and m2[2] and words_apart(m2[1]) != words_apart(m2[2]):
            raise Fault(page.path, f'"<!-- differs from" gives `{m2[1]}` for `{m2[2]}`, which '
                        'differ in more than words: the code and numbers of both pages are '
                        'the same')
        if m2 and not m2[2] and words_apart(m2[1]).strip(' ‹›'):
            raise Fault(page.path, f'"<!-- differs from" gives `{m2[1]}` of its own, which holds '
                        'more than words: the code and numbers of both pages are the same')
        if m2:
            own.append(m2[1])
            if m2[2]:
                english.append(m2[2])
        elif word:
            words.append(word[1])
        else:
            raise Fault(page.path, f'cannot read "{line}" in "<!-- differs from": each line is '
                        '`TEXT` for `TEXT`: why, `TEXT`: why, WORD: why, a word of digits '
                        'and letters, or order in "WORDS": why')
    return own, english, words, orders


def words_apart(text):
    """A text with each run of words, and the spaces between them, as ‹›:
    what is left is its code and numbers."""
    return re.sub(r'[^\W\d_]+(?:\s+[^\W\d_]+)*', '‹›', text)


def pair_faults(one, other, pairs):
    """Where the two pages of a pair say different things that are not words,
    section by section."""
    try:
        meant, unmeant, words, orders = differences(other)
    except Fault as e:
        yield e
        return
    excused = {o: [] for o in orders}  # the paragraphs each names, and whether each was needed
    a, b = one.sections, other.sections
    if len(a) != len(b):
        yield Fault(other.path, f'it has {len(b) - 1} headings, and {one.path} has {len(a) - 1}; '
                    'give both pages the same sections, in the same order',
                    '\n'.join(difflib.unified_diff([s.title for s in a], [s.title for s in b],
                                                   one.path, other.path, lineterm='')))
        return
    for i, (x, y) in enumerate(zip(a, b)):
        where = f'{other.path}:{y.line}'
        numbered = True  # whether the section gives the same numbers on both pages
        for what in WHAT:
            mine, theirs = one.says(what, i), other.says(what, i)
            if what == 'number':
                theirs = [(s.text, s.line) for s in other.said if s.kind == what and
                          s.section == i and not worded(s, words)]
            if what in ('link', 'picture'):  # by where they land
                mine = [(resolve(one, t, pairs)[0], n) for t, n in mine]
                theirs = [(resolve(other, t, pairs)[0], n) for t, n in theirs]
            extra = [(t, n) for t, n in first_of(theirs, mine) if t not in meant]
            lacking = [(t, n) for t, n in first_of(mine, theirs) if t not in unmeant]
            if extra or lacking:
                numbered = numbered and what != 'number'
                detail = [f'+ {t} (from {other.path}:{n})' for t, n in extra]
                detail += [f'- {t} (from {one.path}:{n})' for t, n in lacking]
                yield Fault(where, f'the section "{y.title}" gives {WHAT[what]} that the section '
                            f'"{x.title}" of {one.path}:{x.line} does not (+), or lacks its (-)',
                            '\n'.join(detail))
        faults, named = order_faults(one, other, i, words, orders, numbered)
        yield from faults
        for order, paragraph, needed in named:
            excused[order].append((paragraph, needed))
        comments = [[c for c, _ in p.says('comments', i)] for p in (one, other)]
        for n, (c, d) in enumerate(zip(*comments), 1):
            if sorted(sum(c, [])) != sorted(sum(d, [])):
                yield Fault(where, f'in the section "{y.title}", the comments of code block {n} '
                            f'give other code or numbers than in {one.path}:{x.line}',
                            f'{one.path}: {sorted(sum(c, []))}\n{other.path}: '
                            f'{sorted(sum(d, []))}')

    # Each line of the comment is used: what it names stands on its page.
    for page, texts in ((other, meant), (one, unmeant)):
        said = {s.text for s in page.said if isinstance(s.text, str)}
        for text in texts:
            if text not in said:
                yield Fault(other.path, f'"<!-- differs from" names `{text}`, which {page.path} '
                            'does not give; remove the line')
    for w in words:
        if not any(s.kind == 'number' and worded(s, [w]) for s in other.said):
            yield Fault(other.path, f'"<!-- differs from" names the word {w}, which the page does '
                        'not give; remove the line')
    for named, found in excused.items():
        if len(found) == 1 and found[0][1]:
            continue
        if not found:
            why = 'it names no paragraph of the page'
        elif len(found) > 1:
            why = (f'it names {len(found)} paragraphs (lines '
                   f'{", ".join(str(p.line) for p, _ in found)}); give more of its words')
        else:
            why = (f'its paragraph (line {found[0][0].line}) gives its numbers in the order of '
                   f'{one.path}, or is not compared; remove the line')
        yield Fault(other.path, f'"<!-- differs from" says that the paragraph "{named}" gives '
                    f'its numbers in another order: {why}')


def numbers_of(page, paragraph, words=()):
    """The numbers of a page's paragraph, in order, as (text, line), but those
    in WORDS whose digits are no number."""
    return [(s.text, s.line) for s in page.said if s.kind == 'number' and
            s.paragraph == paragraph and not worded(s, words)]


def worded(number, words):
    """Whether the NUMBER said is the digits of one of WORDS (16진수), which
    may stand inside a longer run of text: 4096바이트(16진수로."""
    return any(re.search(rf'(?<![0-9]){re.escape(w)}', number.word) and
               re.match(r'[0-9]+', w)[0] == number.text for w in words)


def order_faults(one, other, section, words, orders, judged=True):
    """The paragraphs of a section of OTHER that give their numbers in another
    order than ONE's, but those that ORDERS name (their words, in "<!--
    differs from"); and each paragraph that an order names, as (the order,
    the paragraph, whether it was needed).  The paragraphs are paired in
    order where the section has as many on both pages; where it has not,
    only the section's numbers, taken together, are compared.  Where those
    differ (JUDGED is false), that is the fault said, and the order is not
    judged."""
    faults, named = [], []
    mine, theirs = ([n for n, p in enumerate(page.paragraphs) if p.section == section]
                    for page in (one, other))
    paired = len(mine) == len(theirs)
    for m, n in zip(mine, theirs) if paired else ((None, n) for n in theirs):
        excuses = [w for w in orders if w in other.paragraphs[n].text]
        a, b = numbers_of(one, m) if paired else [], numbers_of(other, n, words)
        same = [t for t, _ in a] == [t for t, _ in b]
        named += [(w, other.paragraphs[n], paired and (not same or not judged)) for w in excuses]
        if paired and judged and not same and not excuses:
            faults.append(Fault(
                f'{other.path}:{b[0][1] if b else other.paragraphs[n].line}',
                f'this paragraph gives its numbers in another order than '
                f'{one.path}:{a[0][1] if a else one.paragraphs[m].line}: give them in the same '
                'order, or say in "<!-- differs from" why the language needs another (order in '
                '"A FEW OF ITS WORDS": why)',
                f'{one.path}: {", ".join(t for t, _ in a)}\n{other.path}: '
                f'{", ".join(t for t, _ in b)}'))
    return faults, named


WHAT = {'code': 'backquoted texts', 'number': 'numbers', 'link': 'links',
        'picture': 'pictures'}
# The programs a learner types on Linux or macOS: a backquoted text of the
# prose that starts with one of them (or with ./ or build/) and goes on is a
# command, and must be one that the page runs.  Commands for Windows stand
# in bat blocks, which do not run here: a backquoted command that a bat block
# holds is Windows', and is not run either.  git's commands run as the
# others do, in copies that are git work trees.
COMMANDS = {'bash', 'clang++', 'cmake', 'ctest', 'echo', 'g++', 'gdb', 'git', 'grep', 'iconv',
            'qemu-i386'}
WINDOWS = re.compile(r'%\w+%|\\')  # a variable of cmd's, or a path of Windows'
# A path of the project's, or a name that ends as its files do; and the
# endings of any file, a build's too, which no test's name has.
PROJECT_FILE = re.compile(r'[\w.-]*[A-Za-z][\w.-]*(/[\w.-]+)+/?|'
                          r'[\w/.-]+\.(cpp|md|txt|cmake|json|sh|py|lua|svg)')
FILE_END = re.compile(r'\.(cpp|md|txt|cmake|json|sh|py|lua|svg|exe|so|dll|obj|log|bin)$')


def words_of(text):
    return ' '.join(text.replace('\\\n', ' ').split())


def command_faults(page, run):
    """Backquoted commands of the prose that the page does not run as given:
    RUN holds what it runs (its sh blocks, and the commands of its recipes)
    and its bat blocks."""
    run = [words_of(text) for text in run]
    for code, line in page.says('code'):
        try:
            words = shlex.split(code)
        except ValueError:
            words = code.split()
        while words and re.match(r'[A-Za-z_][A-Za-z0-9_]*=', words[0]):
            words = words[1:]
        if len(words) < 2 or WINDOWS.search(code) or not (
                words[0] in COMMANDS or words[0].startswith(('./', 'build/'))):
            continue
        if words[:2] == ['git', 'clone']:  # it reaches the network, which no check does
            continue
        if not any(words_of(code) in text for text in run):
            yield Fault(f'{page.path}:{line}', f'the command `{code}` is run by no recipe, nor '
                        'any sh block of the page: give it in a block that a recipe runs, or '
                        'as part of one')


def own_command_faults(page, recipes):
    """Recipes that run a command the page does not give, and do not say why."""
    given = [words_of(b.text) for b in page.blocks if b.lang in ('sh', 'bash')]
    given += [words_of(code) for code, _ in page.says('code')]
    for name, mark in page.marks.items():
        r = recipes.get(name)
        if r and r.page == page.home and r.run and not r.because and \
                not any(words_of(r.run) in text for text in given):
            yield Fault(f'{page.path}:{mark.line}: {name}', 'it runs a command that the page '
                        'does not give; run the page\'s block (run: block NAME), or say why '
                        'with because:', r.run)


def project_names(root):
    """The names a page may quote of the project: its presets, and their
    display names."""
    with open(os.path.join(root, 'CMakePresets.json'), encoding='utf-8') as f:
        presets = json.load(f)
    names = {p['name'] for kind in ('configurePresets', 'buildPresets', 'testPresets')
             for p in presets.get(kind, ()) if not p.get('hidden')}
    shown = {p['displayName'] for p in presets.get('configurePresets', ()) if 'displayName' in p}
    return names, shown


def preset_table_faults(page):
    """Where a table headed "preset" (CONTRIBUTING.md's build matrix) and
    CMakePresets.json disagree: the table gives each configure preset that a
    user may choose, once, and no other, so that a preset renamed, added or
    removed is named here."""
    with open('CMakePresets.json', encoding='utf-8') as f:
        presets = {p['name'] for p in json.load(f).get('configurePresets', ())
                   if not p.get('hidden')}
    lines = page.text.split('\n')
    for b in (b for b in page.blocks if b.kind == 'table'):
        # pandoc 3 starts a table at its delimiter row: its head is above it.
        head = b.line
        while head > 1 and lines[head - 2].lstrip().startswith('|'):
            head -= 1
        if not re.match(r'\|?\s*preset\s*\|', lines[head - 1]):
            continue
        for name in sorted(set(b.cells) - presets):
            yield Fault(f'{page.path}:{head}', f'its table of presets gives {name}, which '
                        'CMakePresets.json does not have')
        for name in sorted(presets - set(b.cells)):
            yield Fault(f'{page.path}:{head}', f'its table of presets lacks {name}, which '
                        'CMakePresets.json has')


# A backquoted text of CONTRIBUTING.md that names a test, or tests by a
# glob: words joined by dots, with a dot or a * (transcript.locale, fault.*).
TEST_NAME = re.compile(r'[a-z_]+(?:\.[a-z_]+)*(?:\.\*|\*)|[a-z_]+(?:\.[a-z_]+)+')


def contributing_faults(root, tests, recipes, path='CONTRIBUTING.md'):
    """Where CONTRIBUTING.md and the tests that ctest lists disagree: a test
    it names that is not listed, and a test listed that it names nowhere (by
    its name, or by a glob such as fault.*).  The pages' RECIPES have names
    of the same shape, and are none."""
    if not os.path.isfile(os.path.join(root, path)):
        return
    with open(os.path.join(root, path), encoding='utf-8') as f:
        text = f.read()
    quoted = [(m[1], text.count('\n', 0, m.start()) + 1)
              for m in re.finditer(r'`([^`\n]+)`', text)]
    named = [(q, n) for q, n in quoted if q in tests or TEST_NAME.fullmatch(q) and
             not FILE_END.search(q) and q not in recipes]
    for q, n in named:
        if not any(fnmatch.fnmatchcase(t, q) for t in tests):
            yield Fault(f'{path}:{n}', f'it names the test {q}, which ctest does not list')
    for t in sorted(tests):
        if not any(fnmatch.fnmatchcase(t, q) for q, _ in named):
            yield Fault(path, f'it names nowhere the test {t}, which ctest lists; say what it '
                        'checks in "The tests"')


def quote_faults(page, names, files):
    """What the page quotes of the project that the project does not hold:
    a preset, a preset's display name, a test (unless the tests are None,
    not listed), a file.  A name in capitals is a placeholder (--preset
    NAME).  A file may be quoted by its path, by its name beside its
    folder's, or by its name's ending (`.ko.svg`); one that .gitignore
    names is each contributor's own."""
    presets, shown, tests = names
    ignored = set()
    if os.path.isfile('.gitignore'):
        with open('.gitignore', encoding='utf-8') as f:
            ignored = {line.strip().strip('/') for line in f}
    # Comments blanked, each character kept, so that a match stands where
    # the page holds it.
    text = re.sub(r'<!--.*?-->', lambda m: re.sub(r'[^\n]', ' ', m[0]), page.text, flags=re.S)

    def place(m):  # where the page holds the match
        return f'{page.path}:{text.count(chr(10), 0, m.start()) + 1}'

    for m in re.finditer(r'--preset[ =]([\w-]+)|`([\w-]+)`\s+(?:preset|(?:구성\s+)?사전\s+설정)',
                         text):
        name = m[1] or m[2]
        if name not in presets and not name.isupper():
            yield Fault(place(m), f'it names the preset {name}, which CMakePresets.json does '
                        f'not have ({", ".join(sorted(presets))})')
    for m in re.finditer(r'(?:display name|표시 이름)[^"]{0,40}"([^"]{1,60})"|'
                         r'"([^"]{1,60})"[^"]{0,20}(?:display name|표시 이름)', text):
        name = ' '.join((m[1] or m[2]).split())
        if name not in shown:
            yield Fault(place(m), f'it gives "{name}" as a preset\'s display name, which no '
                        'preset of CMakePresets.json has')
    for m in re.finditer(r"-R '(\^?)([\w.]+)(\$?)'", text) if tests is not None else ():
        pattern = m[1] + re.escape(m[2]).replace(r'\.', '.') + m[3]
        if not m[2].isupper() and not any(re.search(pattern, t) for t in tests):
            yield Fault(place(m), f'it names the test {m[2]}, which ctest does not list')
    for code, line in page.says('code'):
        if not PROJECT_FILE.fullmatch(code) or code.startswith('build/'):
            continue
        path = code.rstrip('/')
        if not any(f == path or f.startswith(path + '/') or f.endswith('/' + path) or
                   (path.startswith('.') and f.endswith(path)) for f in files) and \
                path not in ignored and not any(fnmatch_test(code, t) for t in tests or ()):
            yield Fault(f'{page.path}:{line}', f'it quotes `{code}`, which is neither a file of '
                        'the project nor a test of tests/CMakeLists.txt')


def fnmatch_test(code, test):
    return re.fullmatch(re.escape(code).replace(r'\*', '.*'), test) is not None


# What the pages state of the project, in either language, and where the
# project says it: a CMake a page asks for is one the build takes, the C++
# a page asks for is the standard the build sets, and the lines the program
# prints are the transcript's.
FACTS = (
    (r'CMake\s+([0-9]+(?:\.[0-9]+)*)\s+(?:or\s+newer|이상)', 'cmake'),
    (r'C\+\+([0-9]{2})\s+(?:compiler|컴파일러)', 'standard'),
    (r'prints\s+([0-9]+|[a-z]+)\s+lines|([0-9]+|[가-힣]+)\s?줄을\s+출력', 'lines'),
)


def project_facts():
    """What the project says of itself: the oldest CMake its build takes,
    the C++ standard it sets, and how many lines the program prints."""
    facts = {}
    if os.path.isfile('CMakeLists.txt'):
        with open('CMakeLists.txt', encoding='utf-8') as f:
            text = f.read()
        m = re.search(r'cmake_minimum_required\(VERSION ([0-9.]+)', text)
        facts['cmake'] = m[1] if m else None
        m = re.search(r'CXX_STANDARD ([0-9]+)', text)
        facts['standard'] = m[1] if m else None
    if os.path.isfile('tests/expected.txt'):
        with open('tests/expected.txt', 'rb') as f:
            facts['lines'] = str(f.read().count(b'\n'))
    return facts


def fact_faults(page, facts=None):
    """What the page states of the project that the project does not say."""
    facts = project_facts() if facts is None else facts
    text = re.sub(r'<!--.*?-->', lambda m: re.sub(r'[^\n]', ' ', m[0]), page.text, flags=re.S)

    def version(v):
        n = [int(x) for x in v.split('.')]
        return [n[0] - 100] if len(n) == 1 and n[0] > 90 else n  # C++98 before C++11

    for pattern, what in FACTS:
        have = facts.get(what)
        for m in re.finditer(pattern, text) if have else ():
            said = m[1] or m[2]
            if what == 'lines' and not said.isdigit():  # a number in words, or none
                said = ENGLISH_NUMBERS.get(said, KOREAN_NUMBERS.get(said))
                if said is None:
                    continue
                said = str(said)
            wrong = version(said) < version(have) if what != 'lines' else said != have
            if wrong:
                line = text.count('\n', 0, m.start()) + 1
                yield Fault(f'{page.path}:{line}', f'it says "{m[0]}", and the project says '
                            f'{have} ({FACT_SOURCE[what]})')


FACT_SOURCE = {'cmake': 'cmake_minimum_required in CMakeLists.txt',
               'standard': 'CXX_STANDARD in CMakeLists.txt',
               'lines': 'the lines of tests/expected.txt'}


def paragraphs(page):
    """The page's paragraphs, each of a list's items among them, as written."""
    return [b for b in page.blocks if b.kind == 'text']


# A line that the prose names by its text: "the line `X`", "the `X` line",
# "`X` 줄".  A text that ends in "..." names the line that holds what comes
# before it.
NAMED_LINE = re.compile(r'\bline\s+`([^`\n]+)`|\bthe\s+`([^`\n]+)`\s+line\b|`([^`\n]+)`\s?줄')


def named_line_faults(page):
    """A line that the prose names and that is nowhere: not in main.cpp, nor
    in the program's transcript, nor in a code block of the page, nor a line
    of the page's own (its raw HTML)."""
    there = [line for b in page.blocks if b.kind == 'code' for line in b.lines()]
    own = {line.strip() for line in page.text.split('\n')}
    for path, encoding in (('main.cpp', 'utf-8'), ('tests/expected.txt', 'cp949')):
        if os.path.isfile(path):
            with open(path, encoding=encoding) as f:
                there += f.read().split('\n')
    for b in paragraphs(page):
        text = b.text
        for m in NAMED_LINE.finditer(text):
            quoted = m[1] or m[2] or m[3]
            part = quoted[:-3].rstrip() if quoted.endswith('...') and quoted != '...' else quoted
            line = b.line + text.count('\n', 0, m.start())
            if quoted in own or any(part in x for x in there) or output_like(quoted):
                continue  # a value of the run is values.py's, held to its section's run
            yield Fault(f'{page.path}:{line}', f'it names the line `{quoted}`, which is not in '
                        'main.cpp, the transcript, nor a code block of the page')
