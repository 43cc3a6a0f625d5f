"""The page check's own tests: bash tests/check-pages.sh --self-test.

Most cases are a small project (a page or two, a tiny main.cpp that commands
print with cat, stand-ins such as printf for the program) and the report that
the check must give; the rest take one function each, where there is no page
to write.  Each case's page is the page that passes (PASSING) with one thing
changed, so that what makes it fail is that one thing."""

import concurrent.futures
import contextlib
import fcntl
import functools
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# Whether a missing tool is a failure is each case's to say, not CI's.
os.environ.pop('CI', None)
# The checker, read as a module of its own: its file's name is no module name.
cp = sys.modules['check_pages'] = types.ModuleType('check_pages')
cp.__file__ = os.path.join(HERE, 'check-pages.py')
with open(cp.__file__, encoding='utf-8') as f:
    exec(compile(f.read(), f.name, 'exec'), cp.__dict__)
from page_check import comparing, recipes, rules, running  # noqa: E402
from page_check import pages as reading  # noqa: E402

MAIN = 'int main()\n{\n    int x = 1;\n    return x - 1;\n}\n'
PRESETS = '''{"version": 3,
 "configurePresets": [{"name": "default", "displayName": "A plain build",
                       "binaryDir": "${sourceDir}/build/default"},
                      {"name": "asan", "binaryDir": "${sourceDir}/build/asan"}],
 "buildPresets": [{"name": "default", "configurePreset": "default"}],
 "testPresets": [{"name": "checks", "configurePreset": "default"}]}'''
FENCE = '```'
PAIR = (('README.md', 'README.ko.md'),)  # the pages of a case's project

# A page that passes: a change, an answer that takes it, an sh block whose
# output a recipe reads, a bash block that one runs, and a paragraph.
PASSING = textwrap.dedent('''\
    # A page

    <!-- check: change
    diff:
         int x = 1;
    +    int y = 2;
    -->
    {F}cpp
    int y = 2;
    {F}

    <!-- check: answer
    diff: change
    run: cat main.cpp
    compare: some
    -->
    {F}text
        int x = 1;
        int y = 2;
    {F}

    <!-- check: listing -->
    {F}sh
    printf 'one\\ntwo\\nthree\\n'
    {F}

    <!-- check: sample
    run: block listing
    compare: same
    -->
    {F}
    one
    two
    three
    {F}

    <!-- check: typed
    run: block
    status: 3
    contains: ^fou?r$
    -->
    {F}bash
    echo four; exit 3
    {F}

    <!-- check: said
    run: printf 'matrix_demo: out of memory\\n' >&2
    compare: in
    -->
    It says `matrix_demo: out of memory`, and nothing else.

    Stand-ins: `cat main.cpp`, `printf 'matrix_demo: out of memory\\n' >&2`.
    ''').replace('{F}', FENCE)

# The same page in another language: its comments only name the recipes.
OTHER = re.sub(r'<!-- check: (\S+)\n.*?-->', r'<!-- check: \1 -->', PASSING, flags=re.S)


class Project(unittest.TestCase):
    """Runs the check on a project of its own."""

    def check(self, page=PASSING, other=None, main_cpp=MAIN, args=(), files=None, pages=None,
              pairs=None, work_tree=False):
        root = tempfile.mkdtemp(prefix='page check ')
        self.addCleanup(shutil.rmtree, root)
        here = os.getcwd()
        self.addCleanup(os.chdir, here)
        for name, text in {'README.md': page, 'README.ko.md': other, 'main.cpp': main_cpp,
                           'CMakePresets.json': PRESETS, **(files or {})}.items():
            if text is not None:
                os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                with open(os.path.join(root, name), 'w', encoding='utf-8', newline='') as f:
                    f.write(text)
        if work_tree:  # a checkout, as a contributor's is
            subprocess.run(['git', 'init', '-q'], cwd=root, check=True)
        out = io.StringIO()
        pages = pages if pages is not None else [] if other is not None else ['README.md']
        with contextlib.redirect_stderr(io.StringIO()):
            status = cp.main([*args, *pages], root=root, out=out, pairs=pairs or PAIR)
        self.root = root
        return status, out.getvalue()

    def passes(self, *args, **kwargs):
        status, said = self.check(*args, **kwargs)
        self.assertEqual(status, 0, said)
        self.assertNotIn('FAIL', said)
        return said

    def fails(self, expected, *args, **kwargs):
        """The check fails, and one of its FAIL lines holds EXPECTED."""
        status, said = self.check(*args, **kwargs)
        self.assertEqual(status, 1, said)
        fails = [line for line in said.split('\n') if line.startswith('FAIL: ')]
        self.assertTrue(any(expected in line for line in fails),
                        f'no FAIL line holds {expected!r}:\n' + said)
        return said


def changed(old, new, page=PASSING):
    assert page.count(old) == 1, old
    return page.replace(old, new)


class RulesOnly(Project):
    """The cases of the rules between the blocks, which judge a page whatever
    runs: --no-run, as a contributor who mends prose may check it, runs
    nothing."""

    def check(self, *args, **kwargs):
        kwargs.setdefault('args', ['--no-run'])
        return super().check(*args, **kwargs)


class Passing(Project):
    def test_both_pages(self):
        said = self.passes(PASSING, OTHER)
        self.assertIn('the pages\' commands run', said)

    def test_what_a_recipe_may_hold(self):
        for what, old, new in [
                ('blanks before -->', '<!-- check: listing -->', '<!-- check: listing  -->'),
                ('blanks after a value', 'status: 3', 'status: 3 \t'),
                ('a status over 99', 'status: 3\n', 'status: 134\n'),
                ('a command that begins with block', "run: printf 'matrix_demo",
                 "because: a stand-in\nrun: blockx=1; printf 'matrix_demo"),
                ('a command on two lines', "run: cat main.cpp", "run: cat \\\n  main.cpp"),
                ('two contains:', 'contains: ^fou?r$', 'contains: ^fou?r$\ncontains: ou'),
                ('two diffs', 'diff: change\n', 'diff: change\ndiff:\n-    return x - 1;\n'
                 '+    return x;\n'),
                ('a blank line in a cpp block', '```cpp\nint y', '```cpp\n\nint y')]:
            with self.subTest(what):
                self.passes(changed(old, new).replace('exit 3', 'exit 134' if '134' in new
                                                      else 'exit 3'))

    def test_fences_of_tildes_in_a_list_item_and_crlf(self):
        page = changed('<!-- check: sample\nrun: block listing\ncompare: same\n-->\n'
                       '```\none\ntwo\nthree\n```',
                       '- An item:\n\n  <!-- check: sample\n  run: block listing\n'
                       '  compare: same\n  -->\n  ~~~ text\n  one\n  two\n  three\n  ~~~')
        self.passes(page)
        self.passes(page.replace('\n', '\r\n'))
        self.fails('README.md:', page.replace('  two\n  three\n  ~~~', '  three\n  ~~~'))


class Refusals(Project):
    """What cannot be read stops what depends on it, and nothing else: the
    check goes on to make and judge the rest."""

    CASES = [
        # (what, the change to PASSING, what the FAIL line says)
        ('an unknown key', ('status: 3', 'stauts: 3'), 'README.md:39: recipe typed: no key '
         'stauts:'),
        ('a key twice', ('status: 3', 'status: 3\nstatus: 3'), 'status: is given twice'),
        ('a status', ('status: 3', 'status: three'), 'status: is a number from 0 to 255'),
        ('a preset', ('run: cat main.cpp', 'build: nightly'), 'build: nightly: no preset'),
        ('a pattern', ('contains: ^fou?r$', 'contains: fo(ur'), 'is no regular expression'),
        ('a way to compare', ('compare: some', 'compare: most'),
         'compare: is same, some, in or numbers'),
        ('a tool', ('compare: some', 'compare: some, gcc 12'),
         'compare: is same, some, in or numbers'),
        ('a line outside a diff', ('status: 3', 'status: 3\n-    int x = 1;'), 'cannot read'),
        ('a diff without lines', ('diff:\n     int x = 1;\n+    int y = 2;', 'diff:'),
         'diff: has no lines after it'),
        ('a diff of + lines', ('     int x = 1;\n+', '+    int w = 0;\n+'), 'only + lines'),
        ('a diff main.cpp lacks', ('     int x = 1;\n', '     int x = 2;\n'),
         'README.md:5: this diff: main.cpp does not hold these lines together'),
        ('a name no recipe has', ('diff: change', 'diff: chnage'), 'names chnage, which is no '
         'recipe'),
        ('a cycle', ('change\ndiff:', 'change\ndiff: answer\ndiff:'), 'change names itself: '
         'change -> answer -> change'),
        ('run twice', ('run: block listing', 'run: block listing\nrun: printf x'), 'run: is '
         'given twice'),
        ('against alone', ('run: block listing\ncompare: same', 'run: block listing\nagainst: '
         'answer'), 'against: names what to compare with, but there is no compare:'),
        ('judging nothing made', ('run: block\nstatus: 3', 'status: 3'), 'it makes nothing'),
        ('an sh block changed', ('run: block listing', 'diff: change\nrun: block listing'),
         'names an sh block, which runs unchanged'),
        ('a block run that is no code', ('run: block listing', 'run: block said'),
         'names no sh or bash block'),
        ('a kind that cannot be compared so', ('said\nrun: printf \'matrix_demo: out of '
         'memory\\n\' >&2\ncompare: in', 'said\nrun: printf x\ncompare: some'),
         'compare: some compares a code block, and the text block'),
        ('a recipe before a list', ('It says `matrix', '- It says `matrix'),
         'stands before a whole list'),
        ('a bash block no recipe runs', ('run: block\nstatus: 3\ncontains: ^fou?r$\n',
         'status: 0\ncontains: x\n'), 'no recipe runs this bash block'),
        ('a bash block held in a recipe\'s own command', ('run: block\nstatus: 3',
         'run: echo four; exit 3\nbecause: a stand-in\nstatus: 3'),
         'README.md:43: no recipe runs this bash block'),
        ('a comment not a recipe', ('<!-- check: listing -->', '<!-- check: list ing -->'),
         'cannot read this recipe'),
        ('a recipe without its space', ('<!-- check: listing -->', '<!--check: listing -->'),
         'README.md:22: cannot read this recipe'),
        ('a recipe in capitals', ('<!-- check: listing -->', '<!-- Check: listing -->'),
         'README.md:22: cannot read this recipe'),
        ('a misspelt recipe', ('<!-- check: typed\n', '<!-- chek: typed\n'),
         'README.md:37: cannot read this recipe'),
        ('a recipe with two letters swapped', ('<!-- check: typed\n', '<!-- chkce: typed\n'),
         'README.md:37: cannot read this recipe'),
        ('a name twice', ('<!-- check: listing -->', '<!-- check: said -->'),
         'a second recipe named said'),
        ('a recipe before no block', (
            'It says `matrix_demo: out of memory`, and nothing else.\n\nStand-ins: '
            '`cat main.cpp`, `printf \'matrix_demo: out of memory\\n\' >&2`.\n', ''),
         'the recipe said stands before no block'),
        ('a diff of a recipe that changes nothing', ('diff: change', 'diff: listing'),
         'diff: listing names a recipe that makes no change'),
        ('a status over 255', ('status: 3', 'status: 256'), 'status: is a number from 0 to 255'),
        ('an empty build', ('run: cat main.cpp', 'build:'), 'build: is a preset'),
        ('contains: with nothing made', ('run: block\nstatus: 3\n', ''), 'it makes nothing'),
        ('diff lines after diff: NAME', ('diff: change\n', 'diff: change\n-    int x = 1;\n'),
         'README.md:14: recipe answer: cannot read "-    int x = 1;"'),
        ('a refused key\'s lines', ('diff: change\n', 'diff: two words\n+    int z;\n'),
         'README.md:13: recipe answer: diff: is a recipe\'s name'),
        ('an sh block built', ('run: block listing', 'build: default\nrun: block listing'),
         'names an sh block, which runs unchanged'),
        ('a recipe before a heading', ('compare: same\n-->\n```\none', 'compare: same\n-->\n'
                                       '## H\n\n```\none'), 'and the other block at line 31'),
        ('a recipe before a quotation', ('It says `matrix', '> It says `matrix'),
         'stands before a whole list or quotation'),
        ('a compare with a tool twice', ('compare: some', 'compare: some, g++ 1, g++ 2'),
         'compare: is same, some, in or numbers'),
        ('a platform without its name',
         ('run: block listing\n', 'run: block listing\nplatform:\n'),
         'README.md:29: recipe sample: platform: is the platform whose run the block shows'),
    ]

    def test_each_refusal(self):
        # Read alone, as reading is where each is found; the first also with
        # all else made and judged.
        for what, (old, new), expected in self.CASES:
            with self.subTest(what):
                self.fails(expected, changed(old, new), args=['--no-run'])
        said = self.fails(self.CASES[0][2], changed(*self.CASES[0][1]))
        self.assertIn('== README.md', said)

    def test_each_comment_that_cannot_be_read(self):
        said = self.fails('README.md:22: cannot read this recipe', changed(
            '<!-- check: listing -->', '<!-- check: list ing -->', changed(
                '<!-- check: typed\n', '<!-- check: ty ped\n')))
        self.assertIn('README.md:37: cannot read this recipe', said)

    def test_a_cycle_blames_only_its_own(self):
        said = self.fails('recipe change names itself: change -> answer -> change', changed(
            'change\ndiff:', 'change\ndiff: answer\ndiff:', changed(
                '<!-- check: said\n', '<!-- check: lead\ndiff: answer\n-->\n'
                '<!-- check: said\n')))
        self.assertNotIn('recipe lead names itself', said)

    def test_a_page_without_recipes(self):
        # A learners' page runs what it shows; a page that stands alone need not.
        self.fails('README.md: no recipe', '# A page\n\nNothing runs.\n', args=['--no-run'])
        self.passes(files={'CONTRIBUTING.md': '# Contributing\n'}, pages=['CONTRIBUTING.md'],
                    pairs=(PAIR[0], ('CONTRIBUTING.md',)), args=['--no-run'])

    def test_a_diff_twice_in_main_cpp(self):
        self.fails('README.md:5: this diff: these lines stand 2 times in main.cpp (at lines 3, '
                   '8', main_cpp=MAIN + MAIN)

    def test_the_other_page(self):
        # Read and judged by the rules alone, but where what is made is said.
        fails = functools.partial(self.fails, args=['--no-run'])
        passes = functools.partial(self.passes, args=['--no-run'])
        fails('README.ko.md: it names no block for these recipes of README.md: said',
              PASSING, changed('<!-- check: said -->', '', OTHER))
        fails('README.md has no recipe sad', PASSING, changed('<!-- check: said -->',
              '<!-- check: said -->\n<!-- check: sad -->', OTHER))
        fails('typed holds keys, but a recipe is written once', PASSING,
              changed('<!-- check: typed -->', '<!-- check: typed\nstatus: 3\n-->', OTHER))
        fails('README.ko.md:15: this sh block is not the sh block of README.md:23, '
              'comments aside',
              PASSING, changed("printf 'one", "printf 'One", OTHER))
        passes(PASSING, changed("printf 'one", "# 한 줄\nprintf 'one", OTHER))
        fails('README.ko.md:36: the other page shows no code block here', PASSING,
              OTHER + '\n```bat\necho hi\n```\n')
        passes(PASSING + '\n```bat\nREM what\n:: why\necho hi\n```\n',
               OTHER + '\n```bat\nrem 무엇\n::왜\necho hi\n```\n')
        fails('this bash block is not the bash block', PASSING,
              changed('echo four', 'echo five', OTHER))
        said = fails('this sh block is not', PASSING, changed(
            "printf 'one", "printf 'One", changed('echo four', 'echo five', OTHER)))
        self.assertEqual(said.count('comments aside'), 1, said)  # the first, not what follows
        fails('run: block listing, but this page has no <!-- check: listing -->', PASSING,
              changed('<!-- check: listing -->\n', '', OTHER))
        # A misnamed recipe on the page that only names them: its fault, and no other.
        said = fails('README.ko.md:8: diff: change, but this page has no <!-- check: '
                     'change -->', PASSING, changed('check: change', 'check: chnage', OTHER))
        self.assertIn('README.md has no recipe chnage', said)
        said = self.passes(PASSING, OTHER, pages=['README.ko.md'])  # with README.md's recipes
        # Named alone, a Korean page is still held to its English page.
        fails('README.ko.md:15: this sh block is not the sh block of README.md:23',
              PASSING, changed("printf 'one", "printf 'One", OTHER), pages=['README.ko.md'])
        # A Korean page that names no recipe at all is still read, and faulted.
        fails('README.ko.md: it names no block for these recipes of README.md: change, '
              'answer', PASSING, re.sub(r'<!-- check: \S+ -->\n', '', OTHER))
        self.assertNotIn('== README.md', said)
        fails('README.ko.md: there is no such page', pages=['README.ko.md'])


SAMPLE = ['-k', 'sample']  # the one recipe that these cases change, alone


class Comparing(Project):
    """Each way to compare passes what the page shows, and fails what it does not."""

    def sample(self, how, block, output='one\\ntwo\\nthree\\n', kind='text'):
        return changed('<!-- check: sample\nrun: block listing\ncompare: same\n-->\n```\n'
                       'one\ntwo\nthree\n```',
                       f'<!-- check: sample\nrun: printf \'{output}\'\ncompare: {how}\n'
                       'because: a stand-in\n-->\n'
                       + (f'```{kind}\n{block}\n```' if kind != 'table' else block))

    def test_same(self):
        self.passes(self.sample('same', 'one\ntwo\nthree'), args=SAMPLE)
        page = self.sample('same', 'one\nthree')
        said = self.fails('README.md:27: sample: the page shows (-) what is not made here (+)',
                          page, args=SAMPLE)
        self.assertIn('+two', said)
        self.assertNotIn('updated', said)  # a check writes nothing
        with open(os.path.join(self.root, 'README.md'), encoding='utf-8') as f:
            self.assertEqual(f.read(), page)
        self.fails('sample', self.sample('same', 'one\ntwo\nthree\nfour'), args=SAMPLE)

    def test_some(self):
        self.passes(self.sample('some', 'two\nthree'), args=SAMPLE)
        self.passes(self.sample('some', 'one\n...\nthree'), args=SAMPLE)
        self.passes(self.sample('some', 'two'), args=SAMPLE)
        self.passes(self.sample('some', '...\ntwo\n...'), args=SAMPLE)
        self.passes(self.sample('some', 'a\n...\nb', output='a\\nb\\na\\nc\\n'), args=SAMPLE)
        for what, block in [('a line dropped from a run', 'one\nthree'),
                            ('a line shown twice', 'one\n...\none'),
                            ('a line from further on', 'one\nthree\n...\ntwo'),
                            ('a line made nowhere', 'one\n...\nfive'),
                            ('the runs out of order', 'three\n...\none')]:
            with self.subTest(what):
                self.fails('sample: the page shows', self.sample('some', block), args=SAMPLE)
        said = self.fails('sample', self.sample('some', 'one\n...\nfive'), args=SAMPLE)
        self.assertIn('\n one\n ...\n-five\n', said)  # the gap where the page has it
        said = self.fails('sample', self.sample('some', 'one\nfive'), args=SAMPLE)
        self.assertIn('-five\n+two', said)  # the page's (-), and what is made (+)
        said = self.fails('sample', self.sample('some', 'five\nthree'), args=SAMPLE)
        self.assertIn('-five\n+one', said)  # where a first line would stand
        said = self.fails('sample', self.sample('some', 'sizeof b', output='Preset\\nsizeof a\\n'),
                          args=SAMPLE)
        self.assertIn('-sizeof b\n+sizeof a', said)  # the line most like it

    def test_a_table(self):
        table = '| caption | meaning |\n|---|---|\n| `one` | 1 |\n| [`two`](main.cpp) | 2 |\n' \
            '| `three` | 3 |'
        self.passes(self.sample('same', table, kind='table'), args=SAMPLE)
        for what, shown, output in [
                ('a row left out', table.replace('| [`two`](main.cpp) | 2 |\n', ''), None),
                ('a caption cut short', table.replace('`two`', '`tw`'), None),
                ('an empty caption', table.replace('[`two`](main.cpp)', ''), None),
                ('another caption', table.replace('`two`', '`to`'), None),
                ('a row that nothing makes', table, 'one\\ntwo\\n')]:
            with self.subTest(what):
                self.fails('mend the table', self.sample(
                    'same', shown, kind='table', **({'output': output} if output else {})),
                    args=SAMPLE)

    def test_what_is_made(self):
        for what, command, shown, files in [
                ('the folder left out of paths', 'echo "$PWD/main.cpp"', 'main.cpp', None),
                ('make\'s own lines left out', "printf 'make[1]: x\\none\\n'", 'one', None),
                ('a UTF-8 locale', 'echo "$LC_ALL"', 'C.UTF-8', None),
                ('tabs kept', "printf 'a\\tb\\n'", 'a\tb', None),
                ('no build/ copied', 'test ! -e build/old && echo none', 'none',
                 {'build/old': 'made before'}),
                ('tests/run32.cpp preloaded', 'echo "$PRELOADED"', 'yes',
                 {'tests/run32.cpp': '#include <stdlib.h>\n__attribute__((constructor)) static '
                  'void f() { setenv("PRELOADED", "yes", 1); }\n'})]:
            with self.subTest(what):
                self.passes(changed('<!-- check: sample\nrun: block listing\n', '<!-- check: '
                                    f'sample\nrun: {command}\nbecause: a stand-in\n', changed(
                                        'one\ntwo\nthree\n```\n\n<!-- check: typed',
                                        f'{shown}\n```\n\n<!-- check: typed')),
                            args=SAMPLE, files=files)

    def test_in(self):
        self.passes(self.sample('in', 'zero\none\nthree\nfour', output='one\\nthree\\n'),
                    args=SAMPLE)
        self.fails('sample: the page shows (-)', self.sample('in', 'zero\none\nfour',
                                                             output='one\\nthree\\n'), args=SAMPLE)
        self.fails('none of what', changed('out of memory`', 'out of memroy`'))
        # Each item is checked on its own: an item's text does not stand for the other's.
        items = ('- <!-- check: said\n  because: a stand-in\n  run: printf \'{}\\n\'\n'
                 '  compare: in\n  -->\n  First: `one`\n'
                 '- <!-- check: said2\n  because: a stand-in\n  run: printf \'{}\\n\'\n'
                 '  compare: in\n  -->\n  Second: `two`\n')
        page = changed('<!-- check: said\nrun: printf \'matrix_demo: out of memory\\n\' >&2\n'
                       'compare: in\n-->\nIt says `matrix_demo: out of memory`, and nothing '
                       'else.\n', items.format('one', 'two'))
        self.passes(page)
        self.fails('README.md:46: said', page.replace("printf 'one\\n'", "printf 'two\\n'"))

    def test_numbers(self):
        """compare: numbers holds a paragraph, or a list item, to the numbers
        made: each given, in the order made, among numbers of its own."""
        item = ('<!-- check: said\nrun: printf \'matrix_demo: out of memory\\n\' >&2\n'
                'compare: in\n-->\nIt says `matrix_demo: out of memory`, and nothing else.\n')
        recipe = ('1. <!-- check: said\n   because: a stand-in\n'
                  '   run: printf \'58\\n64, 139\\n\'\n   compare: numbers\n   -->\n   {}\n')
        for what, words, expected in [
                ('in order, among others', 'Press F5 3 times: first 58, then 64, then 139.', None),
                ('out of order', 'Press F5 3 times: first 58, then 139, then 64.',
                 'README.md:46: said: the page shows (-) what is not made here (+)'),
                ('one miswritten', 'It fills 58, then 64, then 193.', 'README.md:46: said'),
                ('one left out', 'It fills 58, then 64.', 'README.md:46: said')]:
            with self.subTest(what):
                page = changed(item, recipe.format(words))
                if expected:
                    self.fails(expected, page)
                else:
                    self.passes(page)

    def test_in_takes_each_line_once(self):
        self.passes(self.sample('in', 'one\none\n[7fff0010]', output='one\\n\\none\\n'
                                '[55aa0000]\\n'), args=SAMPLE)
        self.fails('sample', self.sample('in', 'one\ntwo', output='one\\none\\n'), args=SAMPLE)
        self.passes(self.sample('in, digits', '[7fff0010]', output='[55aa0000]\\n'), args=SAMPLE)

    def test_nothing_compared(self):
        self.fails('made nothing to compare', self.sample('some', 'one', output=''), args=SAMPLE)
        self.fails('shows nothing to compare', self.sample('some', '...'), args=SAMPLE)
        self.fails('shows nothing to compare', changed('`matrix_demo: out of memory`',
                                                       'matrix_demo: out of memory'))

    def test_masks(self):
        self.passes(self.sample('same', 'at 0x7ffe10 and 0x7ffe1c, [55aa00] and [55aa00]',
                                output='at 0x1000 and 0x100c, [ab1234] and [ab1234]\\n'),
                    args=SAMPLE)
        for what, shown in [('an address of its own', 'at 0x7ffe10 and 0x8ffe1c, [55aa00] '
                             'and [55aa00]'),
                            ('another distance', 'at 0x7ffe10 and 0x7ffe18, [55aa00] and '
                             '[55aa00]'),
                            ('two addresses for one', 'at 0x7ffe10 and 0x7ffe1c, [55aa00] '
                             'and [66aa00]')]:
            with self.subTest(what):
                self.fails('sample', self.sample('same', shown, output='at 0x1000 and 0x100c, '
                                                 '[ab1234] and [ab1234]\\n'), args=SAMPLE)
        self.passes(self.sample('same, digits', '[55aa00]', output='[ab1234]\\n'), args=SAMPLE)
        self.fails('sample', self.sample('same, digits', '[55aa00123456]', output='[ab1234]\\n'),
                   args=SAMPLE)

    def test_another_version_of_the_tool(self):
        page = self.sample('some, g++ 1', 'main.cpp:3: says this', output='main.cpp:3: says '
                           'that\\n')
        said = self.passes(page)
        self.assertIn('compared by main.cpp\'s line numbers only', said)
        said = self.passes(page, args=['--show'])
        self.assertRegex(said, r'\(this machine has g\+\+ [0-9]+, the page quotes 1: only line '
                               r'numbers are compared\)')
        said = self.fails('sample', page.replace('main.cpp:3: says this', 'main.cpp:4: says this'))
        self.assertIn('\n-4\n', said)
        self.assertIn('compared by main.cpp\'s line numbers only', said)
        said = self.fails('sample', self.sample('some, g++ 1', 'main.cpp:4', output='none\\n'),
                          args=SAMPLE)
        self.assertIn('compared by main.cpp\'s line numbers only', said)
        self.passes(self.sample('some, g++ 1', 'line 3', output='line 9\\nline 3\\n'), args=SAMPLE)
        self.passes(self.sample('in, g++ 1', 'line 3\nline 9', output='line 9\\n'), args=SAMPLE)
        said = self.check(page.replace('main.cpp:3: says this', 'main.cpp:4: says this'),
                          args=['--update'])[1]
        self.assertIn('lacks the tool\'s version that the page quotes', said)
        self.assertIn('by nothing but their status', self.passes(
            self.sample('some, g++ 1', 'no line', output='other words\\n'), args=SAMPLE))
        # Under CI, on the machine whose tools the pages quote, another version fails.
        quoted, cp.machine = cp.machine, lambda: cp.QUOTED_ON
        self.addCleanup(setattr, cp, 'machine', quoted)
        os.environ['CI'] = 'true'
        self.addCleanup(os.environ.pop, 'CI')
        self.fails('README.md:27: sample: this machine is the one whose tools the pages quote',
                   page, args=SAMPLE)
        cp.machine = lambda: ('debian', '13')
        self.passes(page, args=SAMPLE)

    def test_the_version_this_machine_has(self):
        have = running.version('g++')
        if have is None:
            self.skipTest('this machine has no g++')
        self.fails('sample: the page shows', self.sample(
            f'some, g++ {have}', 'main.cpp:3: says this', output='main.cpp:3: says that\\n'),
            args=SAMPLE)  # all is compared, not the line numbers alone

    def test_the_detail(self):
        said = self.fails('sample', self.sample('some', 'one\n[ab1234]'), args=SAMPLE)
        self.assertIn('what is made, as masks show it:\none\ntwo\nthree', said)
        said = self.fails('sample', self.sample('same', 'one\ntwo'), args=SAMPLE)
        self.assertNotIn('what is made, as masks show it', said)

    def test_each_block_judged(self):
        page = changed('    int y = 2;\n```', '    int z = 2;\n```',
                       changed('three\n```', 'four\n```'))
        said = self.fails('README.md:27: sample', page)
        self.assertIn('FAIL: README.md:12: answer', said)

    def test_keys_after_a_command_on_two_lines(self):
        self.fails('none of what', changed(
            "run: printf 'matrix_demo: out of memory\\n' >&2\n",
            "run: printf 'matrix_demo: out of memory\\n' \\\n  >&2\n",
            changed('out of memory`, and', 'out of memroy`, and')))

    def test_status_and_contains(self):
        self.fails('ends with status 3, not 2', changed('status: 3', 'status: 2'))
        self.passes(changed('status: 3', 'status: fails'))
        self.fails('ends with status 0, not fails', changed('exit 3', 'exit 0',
                                                            changed('status: 3', 'status: fails')))
        self.fails('matches ^five$', changed('^fou?r$', '^five$'))

    def test_a_cpp_block_shows_what_the_diff_adds(self):
        self.fails('the page shows a line that its recipe\'s diff does not add',
                   changed('```cpp\nint y = 2;', '```cpp\nint y = 3;'))

    def test_a_build(self):
        files = {'CMakeLists.txt': 'cmake_minimum_required(VERSION 3.16)\nproject(t CXX)\n'
                 'add_executable(t main.cpp)\n'}
        page = changed('run: cat main.cpp\ncompare: some', 'build: default\nstatus: fails\n'
                       'contains: error', changed('+    int y = 2;', '+    int y = ;'))
        page = page.replace('```cpp\nint y = 2;', '```cpp\nint y = ;').replace(
            '    int y = 2;\n```', '    int y = ;\n```').replace('compare: some\n', '')
        # One build for both, which the second cannot run in.
        said = self.fails('README.md:38: built: main.cpp with the recipe\'s diff, built with '
                          '--preset default does not build', changed(
                              '<!-- check: typed', '<!-- check: built\ndiff: change\nbuild: '
                              'default\nrun: true\nbecause: a stand-in\n-->\n<!-- check: typed',
                              page),
                          files=files)
        self.assertNotIn(': answer:', said)
        self.assertNotIn('page-check', said)
        self.passes(changed('<!-- check: typed', '<!-- check: plain\ndiff: change\nrun: cat '
                            'main.cpp\n-->\n<!-- check: typed', page), files=files)


class ShBlocks(Project):
    def test_an_sh_block_that_fails(self):
        self.fails('README.md:23: the sh block ends with status 1', changed(
            "printf 'one\\ntwo\\nthree\\n'", "printf 'one\\ntwo\\nthree\\n'; false"))
        said = self.fails('README.md:23: the sh block ends with status 1', changed(
            "printf 'one\\ntwo\\nthree\\n'", 'seq 30; false'))
        self.assertIn('status 1\n11\n12\n', said)  # its last 20 lines

    def test_an_sh_block_runs_as_with_set_e(self):
        self.fails('README.md:23: the sh block ends with status 1', changed(
            "printf 'one\\ntwo\\nthree\\n'", "false; printf 'one\\ntwo\\nthree\\n'"))

    def test_each_sh_block_has_its_own_output(self):
        twice = "echo a >> f; cat f"
        page = changed("<!-- check: listing -->\n```sh\nprintf 'one\\ntwo\\nthree\\n'\n```",
                       f"```sh\n{twice}\n```\n\n<!-- check: listing -->\n```sh\n{twice}\n```\n\n"
                       "```sh\nrm f\n```")
        self.passes(changed('one\ntwo\nthree\n```', 'a\na\n```', page))

    def test_an_sh_block_that_leaves_a_file(self):
        self.fails('README.md:23: its sh blocks leave git status unclean', changed(
            "printf 'one\\ntwo\\nthree\\n'", "printf 'one\\ntwo\\nthree\\n' | tee out.txt"))
        # Its last block, on the first page of the two, which run one after the other.
        left = '\n```sh\ntouch left\n```\n'
        self.fails('README.md:54: its sh blocks leave git status unclean', PASSING + left,
                   OTHER + left)
        # Named where it comes to stay: a block that changes a file a later one made.
        page = changed("printf 'one\\ntwo\\nthree\\n'",
                       "printf 'one\\ntwo\\nthree\\n' | tee out.txt") + \
            '\n```sh\nrm out.txt\ntouch left\n```\n'
        said = self.fails('README.md:54: its sh blocks leave git status unclean', page)
        self.assertNotIn('README.md:23: its sh', said)


class Git(Project):
    """Each copy is a git work tree whose one commit holds the project."""

    UNDO = '\n<!-- check: undo.block -->\n```bash\ngit status --short\ngit restore main.cpp\n' \
        'git status --short\n```\n\n<!-- check: undo\ndiff: change\nrun: block undo.block\n' \
        'compare: same\n-->\n```text\n M main.cpp\n```\n'

    def test_a_recipes_copy(self):
        self.passes(PASSING + self.UNDO)
        # Undone, the change is no more, and git status says so.
        self.fails('README.md:61: undo: the page shows', PASSING + self.UNDO.replace(
            'git restore main.cpp', 'true'))

    def test_the_pages_copy(self):
        page = changed("printf 'one", "echo x >>main.cpp; git restore main.cpp; git status "
                       "--short; printf 'one")
        self.passes(page)
        self.fails('README.md:23: its sh blocks leave git status unclean', page.replace(
            'git restore main.cpp', 'true'))


class Contributing(Project):
    """A page for those who work on the project, which stands alone: its sh
    blocks run in a copy of their own, but for the page check's own command
    and a set-up step that the checkout has not done."""

    PAGE = textwrap.dedent('''\
        # Contributing

        Write `out.txt` anew, then read what `git diff` shows:

        {F}sh
        printf 'one\\n' >out.txt
        git diff out.txt
        {F}

        The page check's tests:

        {F}sh
        bash tests/check-pages.sh --self-test
        {F}

        Once, before the wine builds:

        {F}sh
        # 32-bit wine, in build/wine32
        bash tests/setup-wine32.sh
        {F}
        ''').replace('{F}', FENCE)
    PAIRS = (PAIR[0], ('CONTRIBUTING.md',))
    # The page check, were it run, would fail; the set-up fails where its
    # folder is not given, or where it would download.
    FILES = {'out.txt': 'one\n', '.gitignore': 'build/\n',
             'tests/check-pages.sh': 'touch ran; exit 1\n',
             'tests/setup-wine32.sh': 'set -e\n[ "$(cat build/wine32/set-up-for)" = done ] || '
             '{ echo "downloading from $DEBIAN_MIRROR"; exit 1; }\n'}

    def contributing(self, page=PAGE, set_up='done', learners=(PASSING, OTHER), **kwargs):
        files = dict(self.FILES, **{'CONTRIBUTING.md': page})
        if set_up is not None:
            files['build/wine32/set-up-for'] = set_up
        return self.check(*learners, files=files, pages=[], pairs=self.PAIRS, **kwargs)

    def test_its_sh_blocks(self):
        status, said = self.contributing()
        self.assertEqual(status, 0, said)
        self.assertIn('not run: CONTRIBUTING.md:12, the page check\'s own command, or CI\'s',
                      said)
        self.assertIn('== CONTRIBUTING.md', said)
        for what, old, new, expected in [
                ('a block that leaves git status unclean', "printf 'one", "printf 'two",
                 'CONTRIBUTING.md:5: its sh blocks leave git status unclean'),
                ('a block that fails', 'git diff out.txt', 'git diff out.txt; false',
                 'CONTRIBUTING.md:5: the sh block ends with status 1'),
                ('a command in the prose that no block runs', 'The page check\'s tests:',
                 'Install with `cmake --install build`.', 'CONTRIBUTING.md:10: the command '
                 '`cmake --install build` is run by no recipe'),
                ('the check\'s own command beside another', '--self-test\n',
                 '--self-test\ntouch x\n', 'CONTRIBUTING.md:12: the page check\'s own command, '
                 'which is not run here, stands beside others')]:
            with self.subTest(what):
                status, said = self.contributing(changed(old, new, self.PAGE))
                self.assertEqual(status, 1, said)
                self.assertIn('FAIL: ' + expected, said)
        # The learners' rules are the learners' pages': a preset by a placeholder.
        status, said = self.contributing(self.PAGE + '\nUse `--preset NAME`.\n')
        self.assertEqual(status, 0, said)
        # Both pages of a pair link to it alike: it is in no language.
        # In a checkout whose .gitignore does not ignore build/, the blocks'
        # builds show, and what the checkout has built is not copied.
        files = dict(self.FILES, **{'CONTRIBUTING.md': changed(
            "printf 'one", "test ! -e build/built; mkdir -p build; printf 'one", self.PAGE),
            'build/built': 'x', 'build/wine32/set-up-for': 'done', '.gitignore': '/out\n'})
        status, said = self.check(PASSING, OTHER, files=files, pages=[], pairs=self.PAIRS,
                                  work_tree=True)
        self.assertEqual(status, 1, said)
        self.assertIn('FAIL: CONTRIBUTING.md:5: its sh blocks leave git status unclean', said)
        self.assertIn('?? build/', said)
        self.assertNotIn('CONTRIBUTING.md:5: the sh block ends with status', said)
        link = ' ([Contributing](CONTRIBUTING.md#contributing)).'
        status, said = self.contributing(learners=adding(link))
        self.assertEqual(status, 0, said)

    def test_a_set_up_step(self):
        status, said = self.contributing(set_up=None)
        self.assertEqual(status, 3, said)
        self.assertIn('not checked, for want of a set-up step: CONTRIBUTING.md:18, its sh block; '
                      'run it once in the checkout: bash tests/setup-wine32.sh', said)
        self.assertIn('nothing failed, but not all was checked', said)
        os.environ['CI'] = 'true'
        self.addCleanup(os.environ.pop, 'CI')
        status, said = self.contributing(set_up=None)
        self.assertEqual(status, 1, said)
        self.assertIn('FAIL: CI=true: the set-up steps must be run before the page check, and '
                      'bash tests/setup-wine32.sh was not', said)
        # Set up for what has changed since, it would download: offline, it fails.
        status, said = self.contributing(set_up='old')
        self.assertEqual(status, 1, said)
        self.assertIn('FAIL: CONTRIBUTING.md:18: the sh block ends with status 1; run bash '
                      'tests/setup-wine32.sh in the checkout', said)
        self.assertIn('downloading from file:', said)


class Pictures(RulesOnly):
    def test_pictures(self):
        files = {'p.svg': '<svg><text>58 and 64</text></svg>'}
        self.passes(PASSING + '\n![58\n64 are drawn](p.svg)\n\n`![` in code is no picture, '
                    'nor\n\n```\n![this]\n```\n\n<!-- nor ![this](p.svg) -->\n\nnor \\![this]\n',
                    files=files)
        # Nor is an escaped mark, in code or not, on a page that shows none.
        self.passes(PASSING + '\nWrite `\\![text](main.cpp)` as \\![text](main.cpp) to show '
                    'a mark as text; `![a](b)` is one in code.\n<!-- not a ![recipe](x) -->\n')
        self.fails('pandoc -f markdown shows 0 of its 1 pictures', PASSING + '\n![^58](p.svg)\n',
                   files=files)
        self.fails('gives 58, which the picture does not show', PASSING + '\n![58](p.svg)\n',
                   files={'p.svg': '<svg><text>5</text><text>8</text></svg>'})
        self.fails('gives 58, which the picture does not show',
                   PASSING + '\n![x](q.png)\n\n![58](p.svg)\n',
                   files={'p.svg': '<svg><text>5</text><text>8</text></svg>', 'q.png': 'x'})
        self.fails('gives 139, which the picture does not show',
                   PASSING + '\n![58 and 139](p.svg)\n', files=files)
        self.fails('README.md:54: the link q.svg does not land: there is no file q.svg',
                   PASSING + '\n![58](q.svg)\n', files=files)
        self.fails('pandoc -f gfm shows 0 of its 1 pictures',
                   PASSING + '\n![58 [x](p.svg)\n', files=files)

    def test_the_words_of_their_script(self):
        """The names of the program's code that the pictures' words give are
        main.cpp's."""
        script = ('# x\nset(T_a_en "<tspan class=\'code\'>x</tspan> holds 1")\n'
                  'set(T_b_ko "<tspan class=\'code b\'>{}</tspan>, at <tspan class=\'code\'>'
                  '7a1ed8</tspan>")\n')
        for name, says in (('x - 1', None), ('std::malloc(x)', 'std, malloc')):
            with self.subTest(name):
                files = {'pictures/make-pictures.cmake': script.format(name)}
                if says:
                    self.fails(f'pictures/make-pictures.cmake:3: its words give `{name}`, but '
                               f'main.cpp\'s code (comments and strings aside) does not use '
                               f'{says}', PASSING, OTHER, files=files)
                else:
                    self.passes(PASSING, OTHER, files=files)


# A page whose prose gives values of the run: a section whose recipe makes
# the run, one whose recipe changes it, and a picture in a section that
# shows no run, which the transcript holds.
VALUES = PASSING + textwrap.dedent("""
    ## Values

    <!-- check: values
    run: cat tests/expected.txt && echo 'sum = 19'
    because: a stand-in
    compare: some
    -->
    {F}text
    [0,0,2] 19
    {F}

    Row 0 is `1 2`, its first pair `[1, 5]`, and 1×5 + 2×7 = 5 + 14 = 19: the 19 at the
    top left of `{19, 22}`, in 16 bytes, 4096 bytes: 1000 in hex, as g++ 14 built it.
    There, `sum = 19`, as the line `[0,0,2] 19` says.

    ## Task

    <!-- check: task
    diff: change
    run: printf '[1, 1]\\n  1  20\\n'
    because: a stand-in
    compare: some
    -->
    {F}text
    [1, 1]
    {F}

    The product is `1 20` now, and 20 is its top right.

    ## Pictures

    Its code page is usually 949.

    ![The pairs \\[1, 5\\] and \\[2, 7\\] of the column (1, 3, 5, 6) make 19, the top left \
of 19 22 / 43 50.](p.svg)
    """).replace('{F}', FENCE)
VALUE_FILES = {'tests/expected.txt': '   1   2\n   3   4\n   5   7\n   6   8\n[1, 5]\n[2, 7]\n'
               '[0,0,2] 19\n  19  22\n  43  50\n',
               'p.svg': '<svg><text>1 2 3 5 6 7 19 22 43 50</text></svg>'}
MADE = 'which the run of its section (what values made and tests/expected.txt) does not show'
PLAIN = 'which the run of its section (tests/expected.txt) does not show'


class Values(Project):
    """The values that the prose gives of the run are those its section's
    run shows: what its recipes made, and the transcript where they run
    main.cpp unchanged or make nothing."""

    CASES = [
        # (what, the change to VALUES, what the FAIL line says, or None)
        ('a row', ('`1 2`', '`1 3`'), f'README.md:65: it gives `1 3` of the run, {MADE}; it '
         'shows 1 2, 3 4, 5 7;'),
        ('a column', ('`1 2`', '`1 3 5 6`'), None),
        ('a pair', ('`[1, 5]`', '`[1, 6]`'), f'README.md:65: it gives `[1, 6]` of the run, {MADE}; '
         'it shows [1, 5]'),
        ('a false sum', ('5 + 14 = 19', '5 + 15 = 19'), 'README.md:65: it gives "1×5 + 2×7 = '
         f'5 + 15 = 19" of the run, {MADE}; its sides come to 19, 20, 19'),
        ('a product that the run does not multiply',
         ('1×5 + 2×7 = 5 + 14 = 19', '1×6 + 2×7 = 6 + 14 = 20'),
         f'README.md:65: it gives 1×6 of the run, {MADE}; it shows [1, 5]'),
        ('what a sum comes to', ('1×5 + 2×7 = 5 + 14 = 19', '1×5 + 2×8 = 5 + 16 = 21'),
         f'it gives "1×5 + 2×8 = 5 + 16 = 21" of the run, {MADE}; its numbers nearest it are '
         '19, 22, 43'),
        ('a plain number', ('the 19 at the', 'the 18 at the'), f'README.md:65: it gives 18 of '
         f'the run, {MADE}; its numbers nearest it are 19, 22, 43'),
        ('a plain number on the next line', ('in 16 bytes', 'in 61'), 'README.md:66: it gives 61'),
        ('numbers in braces', ('`{19, 22}`', '`{19, 23}`'), 'README.md:66: it gives `{19, 23}`'),
        ('a number with a unit', ('in 16 bytes', 'in 16 bytes, 16 digits, 64-bit, line 27'),
         None),
        ('a number in Korean', ('in 16 bytes', '16바이트, 19입니다'), None),
        ('a number in Korean, not of the run', ('in 16 bytes', '16바이트, 18입니다'),
         'README.md:66: it gives 18'),
        ('a version', ('g++ 14 built', 'g++ 14.2 built, by gdb 13'), None),
        ('memory filled with a byte, which another rule holds',
         ('in 16 bytes', 'once `0xCD` filled it with -842150451'), None),
        ('a changed run\'s', ('`1 20`', '`19 22`'), 'README.md:81: it gives `19 22` of the '
         'run, which the run of its section (what task made) does not show; it shows 1 20'),
        ('a changed run\'s number', ('20 is its', '22 is its'), 'README.md:81: it gives 22'),
        ('a picture\'s pair', ('\\[2, 7\\]', '\\[2, 9\\]'), 'README.md:87: it gives [2, 9] '
         f'of the run, {PLAIN}'),
        ('a picture\'s row', ('43 50.', '43 51.'), 'README.md:87: it gives "43 51" of the run, '
         f'{PLAIN}; it shows 43 50'),
        ('a picture\'s number', ('make 19,', 'make 18,'), 'README.md:87: it gives 18 of the '
         f'run, {PLAIN}'),
        ('a number where no run is shown', ('usually 949', 'usually 950'), None),
        ('a name and its number', ('`sum = 19`', '`sum = 18`'), 'README.md:67: it gives '
         f'`sum = 18` of the run, {MADE}; it shows sum = 19'),
        ('a line named by its text', ('`[0,0,2] 19` says', '`[0,0,2] 18` says'),
         f'README.md:67: it gives `[0,0,2] 18` of the run, {MADE}; it shows [0,0,2] 19'),
        ('a picture\'s numbers in parentheses', ('(1, 3, 5, 6)', '(1, 3, 5, 7)'),
         'README.md:87: it gives "1, 3, 5, 7" of the run, which the run of its section '
         '(tests/expected.txt) does not show; it shows 1 3 5 6'),
    ]

    # The program whose run the page speaks of has a sum, as the page says.
    MAIN = MAIN.replace('    int x = 1;\n', '    int sum = 19;\n    int x = 1;\n')

    def case(self, old, new, expected):
        page = changed(old, new, VALUES)
        files = dict(VALUE_FILES, **{'p.svg': VALUE_FILES['p.svg'] + new})
        if expected:
            self.fails(expected, page, files=files, main_cpp=self.MAIN)
        else:
            self.passes(page, files=files, main_cpp=self.MAIN)

    def test_a_section_whose_run_is_not_made(self):
        """A recipe that made nothing here leaves its section unchecked."""
        status, said = self.check(changed('`1 2`', '`1 3`', changed(
            "echo 'sum = 19'\nbecause: a stand-in\ncompare: some\n",
            "echo 'sum = 19'\nbecause: a stand-in\n", VALUES))
                                  .replace('run: cat tests/expected.txt',
                                           'run: nowhere-to-be-found'), files=VALUE_FILES,
                                  main_cpp=self.MAIN)
        self.assertEqual(status, 3, said)
        self.assertIn('not checked, for want of nowhere-to-be-found', said)
        self.assertNotIn('FAIL', said)

    def test_a_section_whose_recipe_is_refused(self):
        """A recipe that cannot be read leaves its section unjudged: its fault
        is said, and no value of a run it did not make."""
        page = changed("'sum = 19'\nbecause: a stand-in\ncompare:",
                       "'sum = 19'\nbecause: a stand-in\ncomprae:", VALUES)
        said = self.fails('recipe values: no key comprae:', changed('`1 2`', '`1 3`', page),
                          files=VALUE_FILES, main_cpp=self.MAIN)
        self.assertNotIn('of the run', said)

    def test_a_page_for_contributors(self):
        """A page that stands alone, as CONTRIBUTING.md does, is not held."""
        self.passes(changed('`1 2`', '`1 3`', VALUES), files=VALUE_FILES, pairs=(('README.md',),),
                    main_cpp=self.MAIN)


for _n, (_what, (_old, _new), _expected) in enumerate(Values.CASES):
    setattr(Values, f'test_{_n:02}_' + re.sub(r'\W+', '_', _what).strip('_'),
            lambda self, o=_old, n=_new, e=_expected: self.case(o, n, e))


class Updating(Project):
    def test_round_trip(self):
        page = changed('    int x = 1;\n    int y = 2;\n```',
                       '{\n    int x = 1;\n    return x - 1;\n```')
        page = changed('     int x = 1;\n+', '-    int x = 1;\n+    int x = 3;\n+', page)
        page = changed('run: block listing', 'run: printf \'one\\nx\\ntwo\\nthree\\n\'\n'
                       'because: a stand-in', page)
        page = changed('one\ntwo\nthree\n```', 'one\ntwo\n```', page)
        self.fails('README.md:13: answer', page)
        said = self.check(page, args=['--update'])[1]
        self.assertIn('updated: README.md:18, the block that README.md:13: answer compares', said)
        with open(os.path.join(self.root, 'README.md'), encoding='utf-8') as f:
            once = f.read()
        self.assertIn('```\none\nx\ntwo\nthree\n```', once)
        self.assertIn('```text\n{\n    int x = 3;\n...\n    return x - 1;\n```', once)
        self.passes(once)
        self.check(once, args=['--update'])
        with open(os.path.join(self.root, 'README.md'), encoding='utf-8') as f:
            self.assertEqual(f.read(), once)

    def test_round_trip_in_a_list_item_with_crlf(self):
        page = changed('<!-- check: sample\nrun: block listing\ncompare: same\n-->\n```\n'
                       'one\ntwo\nthree\n```', '- Item:\n\n  <!-- check: sample\n  run: block '
                       'listing\n  compare: same\n  -->\n  ```\n  one\n  ```').replace('\n', '\r\n')
        self.check(page, args=['--update', '-k', 'sample'])
        with open(os.path.join(self.root, 'README.md'), encoding='utf-8', newline='') as f:
            self.assertIn('  ```\r\n  one\r\n  two\r\n  three\r\n  ```\r\n', f.read())

    def test_two_recipes_that_would_write_a_block_differently(self):
        page = changed('<!-- check: typed', ''.join(
            f'<!-- check: again{n}\nrun: printf \'{n}\\n\'\nagainst: sample\ncompare: same\n'
            'because: a stand-in\n-->\n' for n in (1, 2)) + '<!-- check: typed')
        page = changed('one\ntwo\nthree\n```', 'one\ntwo\n```', page)
        self.fails('two recipes that compare this block would write it differently', page,
                   args=['--update'])
        with open(os.path.join(self.root, 'README.md'), encoding='utf-8') as f:
            self.assertEqual(f.read(), page)

    def test_again_in_the_same_folder(self):
        self.passes()
        self.assertEqual(cp.main(['README.md'], root=self.root, out=io.StringIO(), pairs=PAIR), 0)

    def test_fills_an_empty_block(self):
        self.check(self.empty(), args=['--update'])
        with open(os.path.join(self.root, 'README.md'), encoding='utf-8') as f:
            self.assertIn('```\none\ntwo\nthree\n```', f.read())

    def empty(self):
        return changed('```\none\ntwo\nthree\n```', '```\n```')

    def test_leaves_what_it_cannot_make(self):
        page = changed('`matrix_demo: out of memory`, and', '`matrix_demo: out of memory`, '
                       '`matrix_demo: full`, and',
                       changed('memory\\n\' >&2\n',
                               'memory\\nfull\\n\' >&2\nbecause: a stand-in\n'))
        said = self.fails('README.md:46: said', page, args=['--update'])
        self.assertIn('not updated: README.md:51: compare: in on a text block is mended by '
                      'hand', said)

    def test_a_line_move(self):
        # main.cpp gained a line at its top: the numbers that a some block
        # gives of it are each one more, the cut kept.
        moved = "printf 'x\\nmain.cpp:9:5: error: y\\nz\\nmain.cpp:3:1: note: w\\n'"
        page = changed('<!-- check: typed', '<!-- check: moved\nrun: ' + moved + '\n'
                       'because: a stand-in\ncompare: some\n-->\n```text\n'
                       'main.cpp:8:5: error: y\n...\nmain.cpp:2:1: note: w\n```\n\n'
                       '<!-- check: typed')
        other = re.sub(r'<!-- check: (\S+)\n.*?-->', r'<!-- check: \1 -->', page, flags=re.S)
        self.fails('README.md:37: moved', page, other)
        self.check(page, other, args=['--update'])
        with open(os.path.join(self.root, 'README.md'), encoding='utf-8') as f:
            once = f.read()
        with open(os.path.join(self.root, 'README.ko.md'), encoding='utf-8') as f:
            once_ko = f.read()
        self.assertIn('```text\nmain.cpp:9:5: error: y\n...\nmain.cpp:3:1: note: w\n```', once)
        self.passes(once, once_ko)
        self.check(once, once_ko, args=['--update'])
        with open(os.path.join(self.root, 'README.md'), encoding='utf-8') as f:
            self.assertEqual(f.read(), once)


SAMPLE_RECIPE = '<!-- check: sample\nrun: block listing\ncompare: same\n-->\n' \
    '```\none\ntwo\nthree\n```'


class UpdatingEachWay(Project):
    """--update fills or rewrites each block it may, says so, and leaves the rest."""

    CASES = [
        # (what, compare:, the block, what it becomes, what is said, the status)
        ('same: empty', 'same', '```\n```', '```\none\ntwo\nthree\n```',
         'updated: README.md:32, the block that README.md:27: sample compares', 0),
        ('same: stale', 'same', '```\none\n2\n```', '```\none\ntwo\nthree\n```',
         'updated: README.md:32', 0),
        ('some: empty', 'some', '~~~\n~~~', '~~~\none\ntwo\nthree\n~~~',
         'compares: it holds all that is made; cut it to what the lesson needs', 0),
        ('some: empty, with a blank line made', 'some', '```\n```',
         '```\none\n\ntwo\nthree\n```', 'it holds all that is made', 0),
        ('some: a placeholder', 'some', '```\nTO DO\n```', '```\none\ntwo\nthree\n```',
         'it holds all that is made', 0),
        ('some: stale', 'some', '```\none\n...\nthee\n```', '```\none\n...\nthree\n```',
         'updated: README.md:32', 0),
        ('some: in a quotation', 'some', None, '> ```\n> one\n> ...\n> three\n> ```',
         'updated: README.md:32', 0),
        ('some: addresses that stand otherwise to each other', 'some',
         '```\n[7fff0010] [7fff0010]\n```', '```\n[55aa0000] [66bb0000]\n```',
         'updated: README.md:32', 0),
        ('in: a code block', 'in', '```\nzero\n```', '```\nzero\n```',
         'not updated: README.md:32: compare: in on a code block is mended by hand', 1),
        ('same: an indented block', 'same', '    one\n    two', '    one\n    two',
         'not updated: README.md:32: the block is not between two fences', 1),
        ('same: a table', 'same', '| a |\n|---|\n| `one` |', '| a |\n|---|\n| `one` |',
         'compare: same on a table block is mended by hand', 1),  # its line, as pandoc sees it
    ]

    def test_each_way(self):
        for what, how, block, written, says, status in self.CASES:
            with self.subTest(what):
                output = 'one\\ntwo\\nthree\\n'
                if 'addresses' in what:
                    output = '[55aa0000] [66bb0000]\\n'
                if 'blank' in what:
                    output = 'one\\n\\ntwo\\nthree\\n'
                recipe = f"<!-- check: sample\nrun: printf '{output}'\ncompare: {how}\n" \
                    'because: a stand-in\n-->\n'
                if block is None:  # the recipe and its block in a quotation
                    recipe = ''.join(f'> {line}\n' for line in recipe.split('\n')[:-1])
                    block = '> ```\n> one\n> thee\n> ```'
                page = changed(SAMPLE_RECIPE, recipe + block)
                got, said = self.check(page, args=['--update', *SAMPLE])
                self.assertEqual(got, status, said)
                self.assertIn(says, said)
                with open(os.path.join(self.root, 'README.md'), encoding='utf-8') as f:
                    self.assertEqual(f.read(), page.replace(block, written))
                if status == 0:
                    self.passes(page.replace(block, written), args=SAMPLE)
                else:
                    self.assertIn('FAIL: README.md:27: sample', said)
                    self.assertNotIn('updated: README', said.replace('not updated:', ''))


class NothingFalseWritten(Project):
    """--update writes no block from a run that failed, keeps what only
    another platform shows, and the rules judge the page it wrote."""

    def sample(self, output, block, keys=''):
        """PASSING with a sample recipe that prints OUTPUT, and its BLOCK."""
        return changed(SAMPLE_RECIPE, f"<!-- check: sample\nrun: printf '{output}'\n{keys}"
                       f"compare: same\nbecause: a stand-in\n-->\n```\n{block}\n```")

    def written(self):
        with open(os.path.join(self.root, 'README.md'), encoding='utf-8') as f:
            return f.read()

    FAILED = [
        # (what, what it prints, the recipe's keys, what the FAIL line says)
        ('a status it does not expect', "CMake Error: No such preset: \"old\"\\n'; exit '1", '',
         'README.md:27: sample: main.cpp, with its commands run ends with status 1, not 0'),
        ('a tool\'s error, with the status it expects',
         "CMake Error: No such preset: \"old\"\\n'; exit '1", 'status: 1\n',
         'ends with status 1, but says "CMake Error: No such preset: "old"", an error that its '
         'recipe does not expect'),
        ('a tool\'s error, and status 0', 'Breakpoint 1\\nFunction \\"show\\" not defined.\\n',
         '', 'says "Function "show" not defined.", an error that'),
    ]

    def test_a_failed_run_is_not_written(self):
        for what, output, keys, expected in self.FAILED:
            with self.subTest(what):
                page = self.sample(output, 'one\ntwo', keys)
                said = self.fails(expected, page, args=['--update', *SAMPLE])
                self.assertIn('not updated: README.md:', said)
                self.assertNotIn('updated: README', said.replace('not updated:', ''))
                self.assertEqual(self.written(), page)
        # What it says is cut to its first lines.
        said = self.fails('ends with status 1, not 0', self.sample(
            "%s\\n' $(seq 30); exit '1", 'one'), args=SAMPLE)
        self.assertIn('\n12\n(18 more lines)\n', said)
        self.assertNotIn('\n13\n', said)
        # An error that the recipe expects, or that its block shows, is written.
        for keys, block in (('contains: not defined\n', 'x'),
                            ('', 'Function "show" not defined.\nx')):
            with self.subTest(keys or block):
                self.check(self.sample('Function \\"show\\" not defined.\\n', block, keys),
                           args=['--update', *SAMPLE])
                self.assertIn('```\nFunction "show" not defined.\n```', self.written())

    def test_another_platforms_run(self):
        run = '58 [55aa00001234]\\n64 [55aa00001240]\\n139 [66bb00000010]\\n'
        block = '57 [7a1ed8]\n139 [92c2a0]'  # a line fewer than is made
        said = self.check(self.sample(run, block, 'platform: Windows\n'),
                          args=['--update', *SAMPLE])[1]
        self.assertIn('updated: README.md:33', said)
        written = '58 [7a1ed8]\n64 [7a1ee4]\n139 [92c2a0]'
        self.assertIn(f'```\n{written}\n```', self.written())
        self.passes(self.sample(run, written, 'platform: Windows\n'), args=SAMPLE)
        # Without platform:, the block takes this machine's addresses.
        self.check(self.sample(run, block), args=['--update', *SAMPLE])
        self.assertIn('```\n58 [55aa00001234]\n64 [55aa00001240]\n', self.written())
        # An address that the block shows none like is left to the writer.
        page = self.sample(run, '57 [7a1ed8]', 'platform: Windows\n')
        said = self.fails('README.md:27: sample', page, args=['--update', *SAMPLE])
        self.assertIn('not updated: README.md:33: the block shows a run on Windows, and what is '
                      'made here has an address that the block shows none like', said)
        self.assertEqual(self.written(), page)

    def test_the_rules_judge_what_was_written(self):
        # The line that the paragraph names stands in the block as it was,
        # and not as it is written, or the other way round: one run says so,
        # or is clean.
        words = '\nThe line `{}` is the first.\n'
        for named, fails in (('once', True), ('twice', False)):
            with self.subTest(named):
                page = self.sample('twice\\n[55aa00001234]\\n', 'once\n[57b1c1b0]') + \
                    words.format(named)
                status, said = self.check(page, args=['--update', *SAMPLE])
                self.assertIn('```\ntwice\n[55aa00001234]\n```', self.written())
                self.assertEqual(status, 1 if fails else 0, said)
                self.assertEqual('it names the line `once`' in said, fails, said)
        # A fault of the rules stops nothing: what a second run would say, one says.
        said = self.fails('README.md:27: sample: the page shows', self.sample(
            'two\\n', 'one') + '\nSee [there](#nowhere).\n')
        self.assertIn('the link #nowhere does not land', said)

    def test_an_unchanged_project_is_left_unchanged(self):
        page = self.sample('[55aa00001234]\\n', '[7a1ed8a0]')
        other = re.sub(r'<!-- check: (\S+)\n.*?-->', r'<!-- check: \1 -->', page, flags=re.S)
        self.passes(page, other, work_tree=True, files={'.gitignore': 'build/\n'})
        for command in (['add', '-A'], ['-c', 'user.name=t', '-c', 'user.email=t@t', 'commit',
                                        '-qm', 'project']):
            subprocess.run(['git', *command], cwd=self.root, check=True)
        said = cp.main(['--update'], root=self.root, out=io.StringIO(), pairs=PAIR)
        self.assertEqual(said, 0)
        status = subprocess.run(['git', 'status', '--porcelain'], cwd=self.root, check=True,
                                capture_output=True, text=True).stdout
        self.assertEqual(status, '', 'git status after --update on a project that passes')


class Leftovers(Project):
    """Faults that earlier versions of the check had."""

    def test_a_conflict_writes_nothing_and_says_nothing_was(self):
        page = changed('<!-- check: typed', ''.join(
            f'<!-- check: again{n}\nrun: printf \'{n}\\n\'\nagainst: sample\ncompare: same\n'
            'because: a stand-in\n-->\n' for n in (1, 2)) + '<!-- check: typed')
        said = self.fails('write it differently', changed('two\nthree\n```', 'two\n```', page),
                          args=['--update'])
        self.assertNotIn('updated: README', said.replace('not updated:', ''))
        # A block after the one in conflict is written all the same.
        later = '\n<!-- check: later\nrun: printf \'x\\n\'\nbecause: a stand-in\ncompare: same\n' \
            '-->\n```\ny\n```\n'
        said = self.fails('write it differently', changed('two\nthree\n```', 'two\n```', page)
                          + later, args=['--update'])
        self.assertIn('updated: README.md:70, the block that README.md:65: later compares', said)
        with open(os.path.join(self.root, 'README.md'), encoding='utf-8') as f:
            self.assertTrue(f.read().endswith('```\nx\n```\n'))

    def test_a_refused_diff_is_one_fault(self):
        said = self.fails('README.md:13: recipe answer: diff: is a recipe\'s name',
                          changed('diff: change\n', 'diff: two words\n+    int z;\n-    int q;\n'
                                  ' x\n'))
        self.assertEqual(said.count('FAIL'), 1, said)

    def test_faults_in_the_order_of_the_page(self):
        page = PASSING
        for name in ('answer', 'sample', 'typed', 'said'):
            page = changed(f'<!-- check: {name}\n', f'<!-- check: {name}\nstauts: 1\n', page)
        said = self.fails('no key stauts', page)
        self.assertEqual(re.findall(r'recipe (\w+): no key', said),
                         ['answer', 'sample', 'typed', 'said'])


def both(old, new):
    """PASSING and OTHER, each with OLD made NEW."""
    return changed(old, new), changed(old, new, OTHER)


DIFFERS = '\n<!-- differs from README.md, on purpose:\n'
# The presets of PRESETS in a table, the second one's name to be given.
PRESET_TABLE = '.\n\n| preset | builds |\n|---|---|\n| `default` | it |\n| `{}` | it |\n'


def adding(text):
    """PASSING and OTHER, each with TEXT where its paragraph's "nothing else" ends."""
    return both('nothing else.', 'nothing else' + text)


class BetweenBlocks(RulesOnly):
    """What the pages say between their blocks: the same on both pages of a
    pair, and true of the project."""

    TESTS = {'CMakeLists.txt': 'cmake_minimum_required(VERSION 3.16)\nproject(x NONE)\n'
             'enable_testing()\nadd_subdirectory(tests)\n',
             'tests/CMakeLists.txt': 'add_test(NAME transcript COMMAND x)\n'
             'add_test(NAME transcript.wrong_sum COMMAND x)\n',
             'p.en.svg': '<svg/>', 'p.ko.svg': '<svg/>', '.gitignore': 'build/\nmine.json\n',
             'tests/run.cmake': ''}
    CASES = [
        # (what, (English page, Korean page), what a FAIL line says, or None)
        ('a backquoted text on one page', (PASSING, changed('`matrix_demo: out of memory`, and',
         '`matrix_demo: out of memory`, `x`, and', OTHER)), 'README.ko.md:1: the section "A page" '
         'gives backquoted texts that the section "A page" of README.md:1 does not (+)'),
        ('a number on one page', (PASSING, OTHER + '\nIt runs 3 times.\n'), 'gives numbers'),
        ('a number once more on one page', (PASSING + '\nIt runs 3 times.\n',
                                            OTHER + '\nIt runs 3 times, then 3 more.\n'),
         'gives numbers'),
        ('a link on one page', (PASSING, OTHER + '\nSee [a page](#a-page).\n'), 'gives links'),
        ('a link to the same heading', (PASSING + '\nSee [a page](#a-page).\n',
                                        OTHER + '\nSee [A page](#a-page).\n'), None),
        ('a link whose text is not its heading\'s', adding(' ([the top](#a-page)).'),
         'README.md:50: the link "the top" lands on the heading "A page", which it does not '
         'name'),
        ('a link to a task by its number', (
            PASSING + '\n## 4. Forget it\n\nSee [task 4](#4-forget-it).\n',
            OTHER + '\n## 4. 잊기\n\n[과제 4](#4-잊기)를 봅니다.\n'), None),
        ('a link to another task', (
            PASSING + '\n## 4. Forget it\n\nSee [task 3](#4-forget-it).\n',
            OTHER + '\n## 4. 잊기\n\n[과제 3](#4-잊기)를 봅니다.\n'),
         'the link "task 3" lands on the heading "4. Forget it"'),
        ('a link to another heading', (PASSING + '\n## B\n\nSee [B](#b).\n',
                                       OTHER + '\n## B\n\nSee [a page](#a-page).\n'),
         'README.ko.md:36: the section "B" gives links'),
        ('headings in each language', (PASSING + '\n## B\n\nSee [B](#b).\n',
                                       OTHER + '\n## 나\n\nSee [나](#나).\n'), None),
        ('a picture on one page', (PASSING + '\n![a plot](main.cpp)\n', OTHER),
         'gives pictures'),
        ('a picture in each language', (PASSING + '\n![a](p.en.svg)\n',
                                        OTHER + '\n![a](p.ko.svg)\n'), None),
        ('a number in a list item', (PASSING + '\n- It runs 3 times.\n',
                                     OTHER + '\n- It runs 4 times.\n'), 'gives numbers'),
        ('code in a comment in a list item', (
            PASSING + '\n- Item:\n\n  ```sh\n  # c[0]\n  true\n  ```\n',
            OTHER + '\n- Item:\n\n  ```sh\n  # 먼저\n  true\n  ```\n'), 'the comments of code block'),
        ('code in a later comment', (PASSING, changed(
            "printf 'one\\ntwo\\nthree\\n'\n", "printf 'one\\ntwo\\nthree\\n'\n# c[0] last\n",
            OTHER)), 'the comments of code block 3'),
        ('code in brackets in a comment', (
            changed("printf 'one", "# the first (c[0] here)\nprintf 'one"),
            changed("printf 'one", "# c[0] 첫째\nprintf 'one", OTHER)), None),
        ('a word whose digits are no number', (
            PASSING, OTHER + '\nIt is 16진수.\n\n<!-- differs from README.md, on purpose:\n'
            '16진수: a word\n-->\n'), None),
        ('such a word inside a longer one', (
            PASSING + '\nIt is 4096 bytes.\n', OTHER + '\nIt is 4096바이트(16진수로).\n\n'
            '<!-- differs from README.md, on purpose:\n16진수: a word\n-->\n'), None),
        ('a heading on one page', (PASSING, OTHER + '\n## More\n'), 'it has 2 headings, and '
         'README.md has 1'),
        ('code in a comment', (PASSING, changed("printf 'one", "# c[0] first\nprintf 'one", OTHER)),
         'the comments of code block 3 give other code or numbers'),
        ('a comment in other words', (PASSING, changed("printf 'one", "# 먼저\nprintf 'one", OTHER)),
         None),
        ('a call cut short in a comment', (changed("printf 'one", "# f(x)\nprintf 'one"),
                                           changed("printf 'one", "# f(x 먼저\nprintf 'one", OTHER)),
         'the comments of code block 3 give other code or numbers'),
        ('a line that is not main.cpp\'s', adding(', on its line 1'), None),
        ('a block at the end, without its closing fence', tuple(
            p + '\nIn main.cpp, line 3 is shown:\n\n```text\nmain.cpp:3:5'
            for p in (PASSING, OTHER)), None),
        ('a difference meant', (PASSING, changed(
            '`matrix_demo: out of memory`, and', '`matrix_demo: out of memory`, `x`, and', OTHER)
            + '\n<!-- differs from README.md, on purpose:\n`x`: a word kept\n-->\n'), None),
        ('a difference that cannot be read', (PASSING, OTHER + '\n<!-- differs from README.md, '
         'on purpose:\nx\n-->\n'), 'cannot read "x" in "<!-- differs from"'),
        ('a difference in words, code aside', (PASSING + '\nIt says `c: value input`.\n', OTHER
         + '\nIt says `c: 값 입력`.\n\n<!-- differs from README.md, on purpose:\n`c: 값 입력` for '
         '`c: value input`: the same, in Korean\n-->\n'), None),
        ('a difference in code', (PASSING + '\nIt says `c: value input`.\n', OTHER
         + '\nIt says `c[2]: value input`.\n\n<!-- differs from README.md, on purpose:\n'
         '`c[2]: value input` for `c: value input`: an index slipped in\n-->\n'),
         'gives `c[2]: value input` for `c: value input`, which differ in more than words'),
        ('code of its own', (PASSING, changed(
            '`matrix_demo: out of memory`, and', '`matrix_demo: out of memory`, `c[1]`, and', OTHER)
            + '\n<!-- differs from README.md, on purpose:\n`c[1]`: code kept\n-->\n'),
         'gives `c[1]` of its own, which holds more than words'),
        ('a number as a word', (PASSING, OTHER + '\n<!-- differs from README.md, on purpose:\n'
         '16: a number\n-->\n'), 'cannot read "16: a number"'),
        ('a heading that is not there', adding(' ([see](#nowhere)).'),
         'README.md:50: the link #nowhere does not land: README.md has no heading whose anchor is '
         '#nowhere'),
        ('a file that is not there', adding(' ([see](NONE.md)).'),
         'the link NONE.md does not land: there is no file NONE.md'),
        ('a heading of another page', adding(' ([see](main.cpp#x)).'),
         'main.cpp has no heading whose anchor is #x'),
        ('a command that is run', adding(' (`echo four`).'), None),
        ('a command that is not', adding(' (`echo five`).'),
         'README.md:50: the command `echo five` is run by no recipe'),
        ('a command on a paragraph\'s second line', adding(',\nnor `echo five`.'),
         'README.md:51: the command `echo five`'),
        ('a command spaced otherwise', adding(' (`echo fo ur`).'),
         'README.md:50: the command `echo fo ur` is run by no recipe'),
        ('a command that an sh block runs', tuple(
            p + 'Or `echo two`.\n' for p in both("printf 'one\\ntwo\\nthree\\n'",
                                                 'echo one; echo two; echo three')), None),
        ('a command of the program that is not run', adding(' (`build/demo 5`).'),
         'the command `build/demo 5` is run by no recipe'),
        ('a command of Windows', adding(' (`echo %ERRORLEVEL%`).'), None),
        ('a git command that is not run', adding(' (`git restore main.cpp`).'),
         'README.md:50: the command `git restore main.cpp` is run by no recipe'),
        ('git clone, which reaches the network', adding(' (`git clone`).'), None),
        ('a git command of a bat block', adding(' (`git status`).\n\n```bat\ngit status\n```'),
         None),
        ('a preset', adding(' (the `default` preset).'), None),
        ('a preset that is not', adding(' (the `nightly` preset).'),
         'README.md:50: it names the preset nightly, which CMakePresets.json does not have'),
        ('a preset that is not, at a line\'s end', adding(' (the `nightly`\npreset).'),
         'README.md:50: it names the preset nightly, which CMakePresets.json does not have'),
        ('a preset that is not, twice', adding(' (the `nightly` preset).\n\nAgain, the '
                                               '`nightly` preset.'),
         'README.md:52: it names the preset nightly, which CMakePresets.json does not have'),
        ('a display name', adding('; its display name is "A plain build".'), None),
        ('a display name that is not', adding('; its display name is "Nightly".'),
         'it gives "Nightly" as a preset\'s display name'),
        ('a test', adding(".\n\n```text\nctest -R '^transcript$'\n```"), None),
        ('a test that is not', adding(".\n\n```text\nctest -R '^none$'\n```"),
         'it names the test none, which ctest does not list'),
        ('a control', adding(".\n\n```text\nctest -R '^transcript.wrong_sum$'\n```"), None),
        ('a test\'s placeholder', adding(".\n\n```text\nctest -R '^NAME$'\n```"), None),
        ('a test that is only part of one', adding(".\n\n```text\nctest -R '^trans$'\n```"),
         'it names the test trans, which ctest does not list'),
        ('lines named by their text', adding(' (the line `return x - 1;`, the `int x = ...` '
                                             'line, `int main()` 줄)'), None),
        ('a line named that is not', adding(' (the line `return x + 1;`)'),
         'README.md:50: it names the line `return x + 1;`, which is not in main.cpp'),
        ('a line named by its start that is not', adding(' (the `int z = ...` line)'),
         'README.md:50: it names the line `int z = ...`'),
        ('a line named in Korean that is not', adding(' (`int w` 줄)'),
         'README.md:50: it names the line `int w`'),
        ('a file', adding(' (`main.cpp`, `tests/`).'), None),
        ('a file that is not', adding(' (`tests/none.cpp`).'),
         'it quotes `tests/none.cpp`, which is neither a file of the project nor a test'),
        ('a file by its name, its name\'s ending, or each contributor\'s own',
         adding(' (`run.cmake`, `.en.svg`, `mine.json`, `--preset NAME`).'), None),
        ('a file by its name that is not', adding(' (`walk.cmake`).'),
         'it quotes `walk.cmake`, which is neither'),
        ('a table of the presets', adding(PRESET_TABLE.format('asan')), None),
        ('a table of the presets, one renamed', adding(PRESET_TABLE.format('tsan')),
         'README.md:52: its table of presets gives tsan, which CMakePresets.json does not have'),
        ('a table of the presets, one left out', adding(PRESET_TABLE.format('default')),
         'README.md:52: its table of presets lacks asan, which CMakePresets.json has'),
        ('a recipe\'s command that an sh block gives', (changed(
            'run: block listing', "run: printf 'one\\ntwo\\nthree\\n'"), OTHER), None),
        ('a recipe\'s command that a bash block gives', (
            changed('<!-- check: said\n', '<!-- check: again\nrun: echo four; exit 3\nstatus: 3\n'
                    '-->\n<!-- check: said\n'),
            changed('<!-- check: said -->', '<!-- check: again -->\n<!-- check: said -->', OTHER)),
         None),
        ('presets of each kind',
         adding('.\n\n```bat\ncmake --preset asan\ncmake --preset default\ncmake --build '
                '--preset default\nctest --preset checks -C Debug\n```'), None),
        ('a display name before its words', adding('; "Nightly" is its display name.'),
         'it gives "Nightly" as a preset\'s display name'),
        ('a recipe\'s own command', both('\nStand-ins: `cat main.cpp`,', '\nStand-ins:'),
         'README.md:12: answer: it runs a command that the page does not give'),
        ('a difference for a text that is not there', (PASSING, OTHER + DIFFERS
                                                       + '`y` for `z`: a word\n-->\n'),
         'README.ko.md: "<!-- differs from" names `y`, which README.ko.md does not give'),
        ('a difference for a word that is not there', (PASSING, OTHER + '\nIt is 16진수.\n'
                                                       + DIFFERS + '16진수: a word\n8진수: a word\n'
                                                       '-->\n'),
         '"<!-- differs from" names the word 8진수, which the page does not give'),
    ]
    # The numbers of a paragraph come in the same order on both pages, and a
    # number in words counts.
    CASES += [
        ('numbers in another order', (PASSING + '\nFirst 58, then 64, then 139.\n',
                                      OTHER + '\n58, 139, 64 순서입니다.\n'),
         'README.ko.md:36: this paragraph gives its numbers in another order than README.md:54'),
        ('a number in another paragraph', (PASSING + '\nIt is 58.\n\nThen 64.\n',
                                           OTHER + '\n64입니다.\n\n그다음은 58입니다.\n'),
         'README.ko.md:36: this paragraph gives its numbers in another order than README.md:54'),
        ('paragraphs that do not pair', (PASSING + '\nFirst 58, then 64.\n',
                                         OTHER + '\n64입니다.\n\n그 앞은 58입니다.\n'), None),
        ('an order that the language needs, said', (
            PASSING + '\nFirst 58, then 64, then 139.\n', OTHER + '\n58, 139, 64 순서입니다.\n'
            + DIFFERS + 'order in "순서입니다": it reads so in Korean\n-->\n'), None),
        ('an order said for no paragraph', (PASSING, OTHER + DIFFERS + 'order in "순서입니다": '
                                            'it reads so in Korean\n-->\n'),
         'says that the paragraph "순서입니다" gives its numbers in another order: it names no '
         'paragraph of the page'),
        ('an order said where it is the same', (
            PASSING + '\nFirst 58, then 64.\n', OTHER + '\n58, 64 순서입니다.\n'
            + DIFFERS + 'order in "순서입니다": it reads so in Korean\n-->\n'),
         'its paragraph (line 36) gives its numbers in the order of README.md'),
        ('an order said for two paragraphs', (
            PASSING + '\nFirst 58, then 64.\n\nFirst 3, then 4.\n',
            OTHER + '\n64, 58 순서입니다.\n\n4, 3 순서입니다.\n'
            + DIFFERS + 'order in "순서입니다": it reads so in Korean\n-->\n'),
         'it names 2 paragraphs (lines 36, 38); give more of its words'),
        ('an order said by its numbers', (PASSING, OTHER + DIFFERS + 'order in "58, 64 순서": '
                                          'it reads so\n-->\n'),
         'names the paragraph "58, 64 순서" by more than words'),
        ('three in words, 2 in digits', (PASSING + '\nIt prints three lines.\n',
                                         OTHER + '\n2줄을 출력합니다.\n'), 'gives numbers'),
        ('three in words, 3 in digits', (PASSING + '\nIt prints three lines.\n',
                                         OTHER + '\n3줄을 출력합니다.\n'), None),
        ('six tasks, and five', (PASSING + '\nThere are six tasks.\n',
                                 OTHER + '\n과제 다섯 개가 있습니다.\n'), 'gives numbers'),
        ('a number in words on one page', (PASSING + '\nRun it twice.\n',
                                           OTHER + '\n실행합니다.\n'), 'gives numbers'),
        ('numbers in words on both pages', (
            PASSING + '\nThere are six tasks. Run it twice, then 3 more times, and Twelve.\n',
            OTHER + '\n과제 여섯 개가 있습니다. 두 번 실행하고, 세 번 더 실행하고, 12입니다.\n'), None),
        ('numbers in words in their order', (
            PASSING + '\nRun it twice, then three times.\n',
            OTHER + '\n세 번 실행하고, 그 앞에 두 번 실행합니다.\n'), 'gives its numbers in another order'),
        ('one, 한 and 하나, and ordinals, are no numbers', (
            PASSING + '\nRead the one in main.cpp, one line at a time: the second line, and '
            'one of its words.\n',
            OTHER + '\nmain.cpp에 있는 것을 한 줄씩 읽습니다. 두 번째 줄과, 그 낱말 하나를 봅니다.\n'),
         None),
    ]

    def test_a_page_that_stands_alone(self):
        self.fails('CONTRIBUTING.md:3: it quotes `tests/gone.cmake`, which is neither', PASSING,
                   OTHER, files={'CONTRIBUTING.md': '# Contributing\n\nSee `tests/gone.cmake`.\n'},
                   pages=[], pairs=(PAIR[0], ('CONTRIBUTING.md',)))

    def test_other_numbers_are_not_also_in_another_order(self):
        said = self.fails('README.ko.md:1: the section "A page" gives numbers',
                          PASSING + '\nFirst 58, then 64.\n', OTHER + '\n64, 58, 3 순서입니다.\n',
                          files=self.TESTS)
        self.assertNotIn('another order', said)

    def case(self, page, other, expected):
        if expected:
            self.fails(expected, page, other, files=self.TESTS)
        else:
            self.passes(page, other, files=self.TESTS)


# A test of its own for each case, so that the cases run side by side.
for _n, (_what, _pages, _expected) in enumerate(BetweenBlocks.CASES):
    setattr(BetweenBlocks, f'test_{_n:02}_' + re.sub(r'\W+', '_', _what).strip('_'),
            lambda self, p=_pages, e=_expected: self.case(*p, e))


# A program whose prose may name std::calloc, block, x and n, and v[x - 1];
# malloc stands only in a comment, rows only in a comment and a string.
NAMES_MAIN = textwrap.dedent('''\
    // The block that malloc gave holds rows ints.
    static int *block(int n)
    {
        return static_cast<int *>(std::calloc(n, sizeof(int)));
    }

    int main()
    {
        int x = 1;
        int v[2] = {x, x};
        std::free(block(v[x - 1]));
        const char *label = "rows";
        return x - 1;
    }
    ''')
# A change that a diff block shows, and a paragraph after it, in a section
# of its own or not.
VECTOR = ('.\n\n```diff\n-    int x = 1;\n+    std::vector<int> x(1);\n```\n{}\nIt makes a '
          '`std::vector<int>`.\n')


class Names(RulesOnly):
    """The names of the program's code that the prose gives are the code's."""

    CASES = [
        # (what, (English page, Korean page), what a FAIL line says, or None)
        ('names the code uses', adding(': `std::calloc`, `block(x)`, `static_cast<int *>`, '
                                       '`int *block(int n)`, `x`'), None),
        ('an index that the code computes', adding(': `v[x - 1]`, `v[x-1]`, `v[0]`, `v[x]`'),
         None),
        ('an index that it does not', adding(': `v[x + 1]`'), 'README.md:50: it gives the index '
         'v[x + 1], which neither main.cpp\'s code nor a cpp or diff block of its section '
         'computes'),
        ('an index that a diff block of its section computes', adding(
            '.\n\n```diff\n     int x = 1;\n+    int y = v[x + 1];\n```\n\nIt reads `v[x + 1]`.\n'),
         None),
        ('a name the code no longer uses', adding(': `std::malloc`'),
         'README.md:50: it gives `std::malloc`, but neither main.cpp\'s code (comments and '
         'strings aside) nor a cpp or diff block of its section uses malloc'),
        ('a name that the page gives as code, and main.cpp\'s code does not',
         adding(': `sum = 3`, and then\n`sum`'), 'README.md:51: it gives `sum`, but'),
        ('code with a part left out', adding(': `int *z = ...`, not `int *x = ...`'),
         'README.md:50: it gives `int *z = ...`, but'),
        ('a name only in a comment of main.cpp', adding(':\n`malloc`'),
         'README.md:51: it gives `malloc`, but'),
        ('a name only in a string of main.cpp', adding(': `block(rows)`'),
         'README.md:50: it gives `block(rows)`, but neither main.cpp\'s code (comments and '
         'strings aside) nor a cpp or diff block of its section uses rows'),
        ('a name that a diff block of its section shows', adding(VECTOR.format('')), None),
        ('a name that a diff block of another section shows', adding(VECTOR.format('\n## B\n')),
         'README.md:59: it gives `std::vector<int>`, but neither main.cpp\'s code (comments '
         'and strings aside) nor a cpp or diff block of its section uses vector'),
        ('a name that a diff block of its section takes away', adding(VECTOR.format('').replace(
            '-    int x = 1;\n+    std::vector<int> x(1);', '-    std::vector<int> x(1);\n+    '
            'int x = 1;')), 'README.md:57: it gives `std::vector<int>`, but'),
        ('the language\'s words around the program\'s names',
         adding(' (not `new int[x]`, nor `int **x`; free it with `delete[] x`, not `delete x`)'),
         None),
        ('a library\'s name beside them', adding(' (not `new int[x]`, nor `std::array<int, 1>`)'),
         'README.md:50: it gives `std::array<int, 1>`, but'),
        ('what is not the program\'s code', adding(
            ': `gdb`, `print x`, `chcp 949`, `LC_ALL=C`, `build/default`, `-m32`, `main.cpp`, '
            '`[1, 7] x`, `*x@4`, `$x`, `g++-multilib`, `![a](b)`, `%p`, `NAME [ARG...]`, '
            '`add_check`, and `rows` and `debug`, which no code uses'), None),
    ]

    def case(self, page, other, expected):
        if expected:
            self.fails(expected, page, other, main_cpp=NAMES_MAIN)
        else:
            self.passes(page, other, main_cpp=NAMES_MAIN)

    def test_a_page_that_stands_alone(self):
        self.fails('CONTRIBUTING.md:3: it gives `malloc`', PASSING, OTHER, main_cpp=NAMES_MAIN,
                   files={'CONTRIBUTING.md': '# Contributing\n\nThe block comes from '
                          '`malloc`.\n'}, pages=[], pairs=(PAIR[0], ('CONTRIBUTING.md',)),
                   args=[])  # a page without recipes, which -k would not judge


for _n, (_what, _pages, _expected) in enumerate(Names.CASES):
    setattr(Names, f'test_{_n:02}_' + re.sub(r'\W+', '_', _what).strip('_'),
            lambda self, p=_pages, e=_expected: self.case(*p, e))

WINDOWS_PRESETS = json.dumps({
    'version': 3,
    'configurePresets': [
        {'name': 'default', 'binaryDir': '${sourceDir}/build/${presetName}'},
        {'name': 'linux', 'inherits': 'default', 'hidden': True, 'condition': {
            'type': 'equals', 'lhs': '${hostSystemName}', 'rhs': 'Linux'}},
        {'name': 'clang', 'inherits': 'linux'}],
    'buildPresets': [{'name': 'common', 'hidden': True, 'configuration': 'Release'},
                     {'name': 'default', 'inherits': 'common', 'configurePreset': 'default'},
                     {'name': 'plain', 'configurePreset': 'default'}],
    'testPresets': [{'name': 'default', 'configurePreset': 'default',
                     'configuration': 'Release'}]})
BAT = ('cd /d C:\\src\\demo\nchcp 949\ncmake --preset default\ncmake --build --preset default\n'
       'ctest --preset default\nbuild\\default\\Release\\matrix_demo.exe\n'
       'cmake --preset default -A Win32 -B build\\win32\n'
       'cmake --build build\\win32 --config Release\n'
       'ctest --test-dir build\\win32 -C Release\nbuild\\win32\\Release\\matrix_demo.exe\n'
       'cl /utf-8 /EHsc main.cpp /Fe:matrix_demo.exe\nmatrix_demo.exe\n')


class Windows(RulesOnly):
    """The bat blocks, played through a model of a Windows host."""

    IGNORED = 'build/\n/matrix_demo.exe\n/main.obj\n'

    CASES = [
        # (what, the change to BAT, the line that fails and what it says, or None)
        ('the steps as they are', ('', ''), None),
        ('a test of a configuration not built', ('win32 -C Release', 'win32 -C Debug'),
         '9: on Windows, this line would fail: it tests: build\\win32 holds no Debug build'),
        ('a program of a configuration not built', ('default\\Release', 'default\\Debug'),
         '6: on Windows, this line would fail: it runs build\\default\\Debug\\matrix_demo.exe'),
        ('a build preset of another configuration', ('build --preset default', 'build --preset '
         'plain'), '5: on Windows, this line would fail: it tests: build\\default holds no '
         'Release build before it (it holds Debug)'),
        ('a preset Windows does not offer', ('cmake --preset default\n', 'cmake --preset clang\n'),
         '3: on Windows, this line would fail: a Windows host offers no configure preset clang'),
        ('no platform of Visual Studio\'s', ('-A Win32', '-A x86'), '7: on Windows, this line '
         'would fail: -A x86 is no platform'),
        ('cl\'s object file for its program', ('/Fe:', '/Fo:'), '12: on Windows, this line would '
         'fail: it runs matrix_demo.exe, which nothing before it writes'),
        ('an option cl does not know', ('/EHsc', '/EHx'), '11: on Windows, this line would fail: '
         'cl knows no option /EHx'),
        ('a folder not configured', ('--test-dir build\\win32', '--test-dir build\\w32'),
         '9: on Windows, this line would fail: it tests: build\\w32 is not configured'),
        ('a command the model does not know', ('chcp 949', 'make'), '2: on Windows, this line '
         'would fail: the model of Windows knows no command make'),
        ('the version of cmake', ('chcp 949', 'cmake --version'), None),
        ('cmake with neither a preset nor a build', ('chcp 949', 'cmake --versions'), '2: on '
         'Windows, this line would fail: the model knows cmake with --preset or --build only'),
        ('a program the build does not write', ('Release\\matrix_demo.exe', 'Release\\demo.exe'),
         '6: on Windows, this line would fail: it runs build\\default\\Release\\demo.exe, and '
         'the build writes no demo.exe (it writes matrix_demo.exe)'),
    ]
    FILES = {'CMakePresets.json': WINDOWS_PRESETS, '.gitignore': IGNORED,
             'CMakeLists.txt': 'add_executable(matrix_demo main.cpp)\n'}

    def test_each(self):
        for what, (old, new), expected in self.CASES:
            with self.subTest(what):
                bat = '\n```bat\n' + BAT.replace(old, new, 1) + '```\n'
                page = (PASSING + bat, OTHER + bat)
                if expected:
                    at = PASSING.count('\n') + 2
                    line, says = expected.split(': ', 1)
                    self.fails(f'README.md:{at + int(line)}: {says}', *page, files=self.FILES)
                else:
                    self.passes(*page, files=self.FILES)

    def test_what_the_prose_names(self):
        """A folder or program beneath build\\ that the prose names is one that
        the page's bat blocks made; on a page without them, one a preset can."""
        bat = '\n```bat\n' + BAT + '```\n'
        for what, blocks, folder, expected in [
                ('a folder built', bat, 'build\\win32\\Release', None),
                ('a program built', bat, 'build\\default\\Release\\matrix_demo.exe', None),
                ('a configuration not built', bat, 'build\\win32\\Debug',
                 'it names build\\win32\\Debug: on Windows, build\\win32\\Debug is not there: '
                 'build\\win32 holds no Debug build before it (it holds Release)'),
                ('a folder no block made', bat, 'build\\x86',
                 'it names build\\x86: on Windows, build\\x86 is not there'),
                ('a preset\'s folder, with no blocks', '', 'build\\default\\Debug', None),
                ('no preset\'s folder, with no blocks', '', 'build\\win32\\Release',
                 'it names build\\win32\\Release: on Windows, build\\win32\\Release is not '
                 'there: build\\win32 is not configured'),
                ('a program no build writes, with no blocks', '',
                 'build\\default\\Debug\\demo.exe', 'it names build\\default\\Debug\\demo.exe: on '
                 'Windows, it runs build\\default\\Debug\\demo.exe, and the build writes no '
                 'demo.exe')]:
            with self.subTest(what):
                prose = f'\nThe program is in `{folder}`.\n'
                page = (PASSING + blocks + prose, OTHER + blocks + prose)
                if expected:
                    self.fails(f'README.md:{PASSING.count(chr(10)) + blocks.count(chr(10)) + 2}'
                               f': {expected}', *page, files=self.FILES)
                else:
                    self.passes(*page, files=self.FILES)

    def test_a_condition_the_model_does_not_know(self):
        presets = json.loads(WINDOWS_PRESETS)
        presets['configurePresets'][1]['condition']['type'] = 'inList'
        bat = '\n```bat\ncmake --preset clang\n```\n'
        self.fails('README.md:55: on Windows, this line would fail: the model knows the '
                   'conditions equals and notEquals, not inList', PASSING + bat, OTHER + bat,
                   files={'CMakePresets.json': json.dumps(presets), '.gitignore': 'build/\n'})

    def test_what_git_does_not_ignore(self):
        bat = '\n```bat\n' + BAT + '```\n'
        for ignored, says in (('build/\n/matrix_demo.exe\n', '11: on Windows, this line writes '
                               'main.obj, which git does not ignore'),
                              ('/matrix_demo.exe\n/main.obj\n', '3: on Windows, this line '
                               'writes build\\default\\, which git does not ignore')):
            with self.subTest(ignored):
                at = PASSING.count('\n') + 2
                line, says = says.split(': ', 1)
                self.fails(f'README.md:{at + int(line)}: {says}', PASSING + bat, OTHER + bat,
                           files={'CMakePresets.json': WINDOWS_PRESETS, '.gitignore': ignored})


class TwoPairs(Project):
    """Each pair's English page holds its recipes, and each page is whole."""

    PAIRS = (('README.md', 'README.ko.md'), ('TUTORIAL.md', 'TUTORIAL.ko.md'))
    TUTORIAL = '# More\n\n<!-- check: more\nrun: echo more\ncompare: same\n-->\n' \
        '```\nmore\n```\n\nType `echo more`.\n'
    KOREAN = '# More\n\n<!-- check: more -->\n```\nmore\n```\n\nType `echo more`.\n'

    def pages(self, tutorial=TUTORIAL, korean=KOREAN):
        return {'TUTORIAL.md': tutorial, 'TUTORIAL.ko.md': korean}

    def test_both_pairs(self):
        said = self.passes(PASSING, OTHER, files=self.pages(), pairs=self.PAIRS)
        self.assertIn('== TUTORIAL.ko.md', said)
        self.fails('TUTORIAL.ko.md:3: more: the page shows', PASSING, OTHER, files=self.pages(
            korean=self.KOREAN.replace('```\nmore', '```\nless')), pairs=self.PAIRS)
        self.fails('README.md, TUTORIAL.md: no recipe\'s name holds nothing', PASSING, OTHER,
                   files=self.pages(), pairs=self.PAIRS, args=['-k', 'nothing'])

    def test_what_a_pair_keeps_to_itself(self):
        for what, files, expected in [
                ('a name twice', self.pages(self.TUTORIAL.replace('check: more', 'check: said')),
                 'TUTORIAL.md:3: a second recipe named said (the first is at README.md:46)'),
                ('a block of another page', self.pages(self.TUTORIAL.replace(
                    'run: echo more', 'run: block listing')),
                 'recipe more names listing, which is no recipe of TUTORIAL.md'),
                ('a recipe of the other pair', self.pages(korean=self.KOREAN + '\n<!-- check: '
                                                          'said -->\nNo.\n'),
                 'TUTORIAL.ko.md:10: TUTORIAL.md has no recipe said'),
                ('a page that is not there', {'TUTORIAL.md': self.TUTORIAL},
                 'TUTORIAL.ko.md: there is no such page')]:
            with self.subTest(what):
                self.fails(expected, PASSING, OTHER, files=files, pairs=self.PAIRS)


class Tools(Project):
    """A missing tool is never a pass."""

    PAGE = changed('run: printf \'matrix_demo: out of memory\\n\' >&2',
                   'run: no-such-tool-here --version && '
                   'printf \'matrix_demo: out of memory\\n\' >&2\nbecause: a stand-in')

    def test_what_it_cannot_run_is_named(self):
        status, said = self.check(self.PAGE)
        self.assertEqual(status, 3, said)
        self.assertIn('not checked, for want of no-such-tool-here: README.md:46: said', said)
        self.assertIn('nothing failed, but not all was checked', said)
        self.assertIn('== README.md:27: sample', self.check(self.PAGE, args=['--show'])[1])

    def test_a_fault_still_fails(self):
        status, said = self.check(changed('status: 3', 'status: 4', self.PAGE))
        self.assertEqual(status, 1, said)
        self.assertIn('not checked, for want of no-such-tool-here', said)

    def test_k_needs_only_its_own(self):
        self.passes(self.PAGE, args=['-k', 'typed'])

    def test_an_sh_block(self):
        page = changed("printf 'one", "no-such-tool-here; printf 'one", self.PAGE)
        status, said = self.check(page, args=['-k', 'sample'])
        self.assertEqual(status, 3, said)
        self.assertIn('for want of no-such-tool-here: README.md: its sh blocks', said)

    def test_under_ci(self):
        os.environ['CI'] = 'true'
        self.addCleanup(os.environ.pop, 'CI')
        self.fails('CI=true: every tool of the page check must be here', self.PAGE)

    def test_a_preset_that_does_not_configure(self):
        """The tests a page names are those ctest lists over every preset; one
        that does not configure here leaves them unchecked, never passed."""
        files = dict(BetweenBlocks.TESTS, **{'CMakeLists.txt': BetweenBlocks.TESTS[
            'CMakeLists.txt'] + 'if(PROJECT_BINARY_DIR MATCHES "asan$")\n'
            '  message(FATAL_ERROR "no sanitizer here")\nendif()\n'})
        page, other = adding(".\n\n```text\nctest -R '^none$'\n```")
        status, said = self.check(page, other, files=files)
        self.assertEqual(status, 3, said)
        self.assertIn('not checked, for want of cmake --preset asan: the tests that the pages '
                      'name, as the asan preset does not configure here', said)
        self.assertIn('no sanitizer here', said)
        self.assertNotIn('apt-get', said)
        os.environ['CI'] = 'true'
        self.addCleanup(os.environ.pop, 'CI')
        self.fails('CI=true: every tool of the page check must be here', page, other, files=files)


class CommandLine(Project):
    def script(self, *args, path=None):
        env = dict(os.environ, PATH=path) if path else None
        return subprocess.run([sys.executable, os.path.join(HERE, 'check-pages.py'), *args],
                              capture_output=True, text=True, env=env)

    def test_help_and_options(self):
        p = self.script('--help')
        self.assertEqual(p.returncode, 0)
        for option in ('--show', '--update', '--no-run', '-k'):
            self.assertIn(option, p.stdout)
        for options, said in [(('--show', '--update'), 'not allowed with'),
                              (('--no-run', '-k', 'said'), '--no-run runs none')]:
            p = self.script(*options)
            self.assertEqual(p.returncode, 2)
            self.assertIn(said, p.stderr)
        p = subprocess.run(['bash', os.path.join(HERE, 'check-pages.sh'), '--self-test', '-k',
                            'x'], capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stderr), (2, '--self-test takes nothing else\n'))

    def test_no_run(self):
        # An sh block that would fail is not run, and the last line says what
        # was not judged.
        said = self.passes(changed("printf 'one", "false; printf 'one"), args=['--no-run'])
        self.assertTrue(said.endswith('nothing was run, so what the runs show was not judged\n'),
                        said)
        self.assertNotIn('== README.md', said)

    def test_the_check_itself_broke(self):
        bin = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, bin)
        with open(os.path.join(bin, 'pandoc'), 'w') as f:
            f.write('#!/bin/sh\necho "not what pandoc says"\n')  # no JSON to read
        os.chmod(os.path.join(bin, 'pandoc'), 0o755)
        p = self.script(path=bin + os.pathsep + os.environ['PATH'])
        self.assertEqual(p.returncode, 2, p.stdout + p.stderr)
        self.assertIn('the check itself broke', p.stdout)

    def test_a_tool_missing(self):
        p = self.script(path=tempfile.gettempdir())  # no pandoc, nor any tool
        self.assertEqual(p.returncode, 3, p.stdout + p.stderr)
        self.assertIn('this machine lacks pandoc, git (apt-get install pandoc git)', p.stdout)
        p = subprocess.run([sys.executable, os.path.join(HERE, 'check-pages.py')],
                           capture_output=True, text=True,
                           env=dict(os.environ, PATH=tempfile.gettempdir(), CI='true'))
        self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
        self.assertIn('FAIL: CI=true: every tool of the page check must be here', p.stdout)

    def test_k(self):
        page = changed('^fou?r$', '^five$')
        self.fails('matches ^five$', page, args=['-k', 'typ'])
        said = self.passes(page, args=['-k', 'answer'])
        self.assertNotIn('typed', said)
        self.fails('no recipe\'s name holds nothing', args=['-k', 'nothing'])
        # A name that only marks a block runs the recipes that use it.
        self.fails('README.md:27: sample', changed('one\ntwo\nthree\n```', 'one\n```'),
                   args=['-k', 'listing'])
        lone = changed('<!-- check: typed', '<!-- check: lone -->\n```text\nx\n```\n\n'
                       '<!-- check: typed')
        self.passes(lone)
        self.fails('-k lone chooses lone, which run nothing, and no recipe uses them', lone,
                   args=['-k', 'lone'])
        self.assertEqual(self.script('-k', '').returncode, 2)
        # The rules between the blocks hold on the pages of the recipes chosen.
        self.fails('README.md:54: the link #nowhere does not land',
                   PASSING + '\nSee [there](#nowhere).\n', args=['-k', 'answer'])
        # What no chosen recipe needs is not made, nor judged.
        sh = "printf 'one\\ntwo\\nthree\\n'"
        self.passes(changed(sh, 'false'), changed(sh, 'false', OTHER), args=['-k', 'answer'],
                    pages=[])
        self.passes(changed(sh, sh + ' | tee out'), args=['-k', 'sample'])
        self.passes(PASSING + f'\n{FENCE}sh\nfalse\n{FENCE}\n', args=['-k', 'sample'])
        # What a chosen recipe takes from another is made with it.
        self.fails('this diff: main.cpp does not hold',
                   changed('     int x = 1;\n', '     int x = 2;\n'),
                   args=['-k', 'answer'])

    def test_one_check_at_a_time(self):
        self.passes()
        with open(os.path.join(self.root, 'build', 'page-check.lock'), 'w') as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            self.assertEqual(cp.main(['README.md'], root=self.root, out=io.StringIO(),
                                     pairs=PAIR), 1)
        self.assertEqual(cp.main(['README.md'], root=self.root, out=io.StringIO(), pairs=PAIR), 0)

    def test_show(self):
        said = self.passes(args=['--show'])
        self.assertIn('== README.md:27: sample: the page\'s own run of its sh blocks\none', said)
        self.assertNotIn('== README.md:27: sample', self.passes())


class Units(unittest.TestCase):
    """What has no page of its own to show it."""

    def test_fact_faults(self):
        facts = {'cmake': '3.21', 'standard': '11', 'lines': '32'}
        for text, fails in (('It prints two lines.', '2'), ('두 줄을 출력합니다.', '2')):
            with self.subTest(text):
                page = reading.Page('P.md', 'P.md', {}, [], text, [], [], [])
                self.assertEqual(list(rules.fact_faults(page, dict(facts, lines=fails))), [])
        for text, fails in (('You need CMake 3.21 or newer and a C++11 compiler.', False),
                            ('CMake 3.22 or newer, a C++14 compiler', False),
                            ('CMake\n3.21 이상과 C++11 컴파일러', False),
                            ('It prints 32 lines. 32줄을 출력합니다.', False),
                            ('You need CMake 3.20 or newer.', True),
                            ('CMake 3.9 이상', True),
                            ('a C++98 compiler', True),
                            ('It prints 31 lines.', True),
                            ('33줄을 출력하며', True),
                            ('<!-- It prints 31 lines. -->', False),
                            ('It prints many lines; 여러 줄을 출력합니다.', False),
                            ('With facts of two, it prints three lines.', True),
                            ('세 줄을 출력하며', True)):
            with self.subTest(text):
                page = reading.Page('P.md', 'P.md', {}, [], 'x\n' + text, [], [], [])
                said = list(rules.fact_faults(page, facts))
                self.assertEqual(bool(said), fails, said)
                if said:
                    self.assertEqual(said[0].place, 'P.md:2')

    def test_project_facts(self):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        os.makedirs(os.path.join(root, 'tests'))
        for name, text in (('CMakeLists.txt', 'cmake_minimum_required(VERSION 3.25)\n'
                            'set_target_properties(x PROPERTIES CXX_STANDARD 14)\n'),
                           ('tests/expected.txt', 'a\nb\n')):
            with open(os.path.join(root, name), 'w', encoding='utf-8') as f:
                f.write(text)
        here = os.getcwd()
        self.addCleanup(os.chdir, here)
        os.chdir(root)
        self.assertEqual(rules.project_facts(), {'cmake': '3.25', 'standard': '14', 'lines': '2'})

    def test_contributing_faults(self):
        """The tests are those that ctest lists over the presets this host
        offers, each configured with its own variables; and CONTRIBUTING.md
        names each of them, and no other."""
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        elsewhere = {'type': 'equals', 'lhs': '${hostSystemName}', 'rhs': 'Nowhere'}
        presets = {'version': 3, 'configurePresets': [
            {'name': 'default', 'binaryDir': '${sourceDir}/build/default'},
            {'name': 'host', 'binaryDir': '${sourceDir}/build/host',
             'cacheVariables': {'HOST': 'ON'}},
            {'name': 'elsewhere', 'condition': elsewhere, 'cacheVariables': {'BREAK': 'ON'}}]}
        for name, text in (
                ('CMakePresets.json', json.dumps(presets)),
                ('CMakeLists.txt', 'cmake_minimum_required(VERSION 3.16)\nproject(x NONE)\n'
                 'enable_testing()\nif(BREAK)\n  message(FATAL_ERROR "broken")\nendif()\n'
                 'add_test(NAME transcript COMMAND x)\nadd_test(NAME fault.full_disk COMMAND x)\n'
                 'add_test(NAME fault.full_disk.unreported COMMAND x)\n'
                 'if(HOST)\n  add_test(NAME host.presets COMMAND x)\nendif()\n')):
            with open(os.path.join(root, name), 'w', encoding='utf-8') as f:
                f.write(text)
        tests, failed = running.listed_tests(root)
        self.assertEqual((tests, failed), ({'transcript', 'fault.full_disk',
                                            'fault.full_disk.unreported', 'host.presets'}, {}))
        for text, says in (('`transcript`, `fault.*`, `host.presets`; `main.cpp`, `task1.x`, '
                            '`reader.lua`', []),
                           ('`transcript`, `fault.full_disk*`, `host.*`', []),
                           ('`transcript`, `fault.*`', ['it names nowhere the test host.presets']),
                           ('`transcript`, `fault.*`, `host.*`, `host.none`',
                            ['CONTRIBUTING.md:1: it names the test host.none, which ctest'])):
            with self.subTest(text):
                with open(os.path.join(root, 'CONTRIBUTING.md'), 'w', encoding='utf-8') as f:
                    f.write(text + '\n')
                said = [str(f) for f in rules.contributing_faults(root, tests, {'task1.x'})]
                self.assertEqual(len(said), len(says), said)
                for s, f in zip(says, said):
                    self.assertIn(s, f)
        # A preset this host offers that does not configure: its tests are
        # not known, and CMake's words say why.
        del presets['configurePresets'][2]['condition']
        with open(os.path.join(root, 'CMakePresets.json'), 'w', encoding='utf-8') as f:
            f.write(json.dumps(presets))
        tests, failed = running.listed_tests(root)
        self.assertEqual(list(failed), ['elsewhere'])
        self.assertIn('broken', failed['elsewhere'])

    def test_machine(self):
        path = os.path.join(tempfile.mkdtemp(), 'os-release')
        self.addCleanup(shutil.rmtree, os.path.dirname(path))
        with open(path, 'w', encoding='utf-8') as f:
            f.write('PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nVERSION_ID="12"\nID=debian\n')
        self.assertEqual(running.machine(path), ('debian', '12'))
        self.assertIsNone(running.machine(path + '.none'))

    def test_mask(self):
        self.assertEqual(
            comparing.mask(['a 0x10 b 0x1c', 'c 0x9000 [abcde] 0x10', '==123== process 9']),
            ['a 0x‹1› b 0x‹1›+0xc', 'c 0x‹2› [‹3›] 0x‹1›', '… process …'])
        self.assertEqual(comparing.mask(['[7fff0010]', '[7fff0000] [123] [55aa00123456]'],
                                        digits=True),
                         ['[‹1:8›]', '[‹1:8›-0x10] [123] [‹2:16›]'])

    def test_pandoc_read_text_after_text(self):
        # As pandoc's command line reads a text: tabs kept, CRLF, a list at
        # the very end, and nothing at all.
        for text in ['a\tb\n\n```\n\tx\ty\n```\n', '- a\r\n\r\n  ```sh\r\n  x\r\n  ```\r\n',
                     '# 제목\n\n- a\n- b', '']:
            for dialect in ('gfm+sourcepos', 'markdown'):
                with self.subTest(text=text, dialect=dialect):
                    said = subprocess.run(['pandoc', '-f', dialect, '--preserve-tabs', '-t',
                                           'json'], input=text.encode(), check=True,
                                          capture_output=True).stdout
                    self.assertEqual(json.loads(reading.READER.read(dialect, text)),
                                     json.loads(said))

    def test_a_pandoc_that_does_not_answer(self):
        bin = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, bin)
        with open(os.path.join(bin, 'pandoc'), 'w') as f:
            f.write('#!/bin/sh\nexec sleep 30\n')
        os.chmod(os.path.join(bin, 'pandoc'), 0o755)
        self.addCleanup(os.environ.__setitem__, 'PATH', os.environ['PATH'])
        os.environ['PATH'] = bin + os.pathsep + os.environ['PATH']
        reader, started = reading.Reader(), []
        reader.TIMEOUT = 0.5
        start = reader.start
        reader.start = lambda: started.append(start())
        for _ in range(3):
            with self.assertRaisesRegex(RuntimeError, 'read no page'):
                reader.read('gfm', 'a page')
        self.assertEqual(len(started), 1)  # waited for once, and not started again

    def test_a_block_without_its_closing_fence(self):
        self.assertIsNone(comparing.fences(['```', 'a'], reading.Block('code', 1, 2)))
        self.assertIsNone(comparing.fences(['    a', '    b'], reading.Block('code', 1, 2)))
        self.assertEqual(comparing.fences(['> ```', '> a', '> ```'],
                                          reading.Block('code', 1, 3)), '> ')

    def test_tools_of(self):
        for command, tools in [
                ("printf 'one' | grep o > out 2>&1", ['grep']),
                ('X=1 LSAN_OPTIONS=y build/a/b; ./c', []),
                ('g++ -m32 main.cpp && ./a.out', ['g++', 'qemu-i386']),
                ('g++ a.cpp && gdb -batch x || iconv -l & sort', ['g++', 'gdb', 'iconv', 'sort']),
                ('a &> out; b 2>&1 >> log | c', ['a', 'b', 'c']),
                ('if true; then echo x; fi; for f in a b; do cat "$f"; done', ['cat']),
                ('set -e; cd .; eval true; [[ -n x ]] && shift; local y', []),
                ('case x in x) sort;; esac', ['sort']),
                ("cat > f <<'EOF'\nbreak here\nrun it\nEOF\ngdb -x f", ['cat', 'gdb']),
                ('cmake --preset a &&\n  cmake --build \\\n  b', ['cmake'])]:
            with self.subTest(command):
                self.assertEqual(running.tools_of(command), tools)

    def test_keys(self):
        for key, value, ok in [('status', '134', True), ('status', '256', False),
                               ('status', 'fails', True), ('build', '', False),
                               ('compare', 'same,digits', True), ('compare', 'some, gdb 13', True),
                               ('compare', 'in, digits, clang++ 19', True),
                               ('compare', 'some, gcc 12', False), ('against', 'a b', False)]:
            with self.subTest(f'{key}: {value}'):
                self.assertEqual(bool(re.fullmatch(recipes.KEYS[key][0], value)), ok)

    def test_a_recipe_read(self):
        r = recipes.read_recipe(reading.Mark('x', 1, ['diff:', '     int x = 1;', '',
                                                      '+    int y;', 'run: blockx']),
                                'README.md', {'default'})
        self.assertEqual((r.faults, r.diffs[0].runs[0][1], r.run, r.block),
                         ([], ['     int x = 1;', '', '+    int y;'], 'blockx', None))

    def test_shape_and_far_addresses(self):
        self.assertEqual(comparing.shape('0x12 [abcdef] [12]'), '0x… […] [12]')
        self.assertEqual(comparing.mask(['0x1000 0x1100 0x1201 0x7ffeZ [0123456789abcdef01]']),
                         ['0x‹1› 0x‹1›+0x100 0x‹2› 0x7ffeZ [0123456789abcdef01]'])

    def test_likeness(self):
        for a, b, alike in [('at 0x10', 'at 0x20', 3), ('line 3', 'line 4', 2 + 5 / 12),
                            ('sum', 'sum = six', 0.5), ('sum', 'sum = sixty', None)]:
            with self.subTest(f'{a} | {b}'):
                self.assertEqual(comparing.likeness(a, b), alike)

    def test_in_order(self):
        self.assertEqual(comparing.in_order(['a', 'a'], ['a']), [0])
        self.assertEqual(comparing.in_order(['a', 'c'], ['b', 'a', 'a', 'c']), [1, 3])

    def test_by_line_numbers(self):
        block = reading.Block('code', 1, 1, text='main.cpp:3:1 x\nat line 5\n7\tx')
        self.assertEqual(comparing.by_line_numbers('same', block, ['main.cpp:3', 'line 5', '7\ty']),
                         (['3', '5', '7'], ['3', '5', '7']))
        self.assertEqual(comparing.by_line_numbers('some', block, ['line 1', 'line 3', 'line 5',
                                                                   'line 7']),
                         (['3', '5', '7'],) * 2)
        self.assertEqual(comparing.by_line_numbers('in', block, ['line 5']), (['5'], ['5']))

    def test_version(self):
        with tempfile.TemporaryDirectory() as d:
            tool = os.path.join(d, 'tool')
            with open(tool, 'w') as f:
                f.write('#!/bin/sh\necho "Ubuntu clang version 14.0.0-1ubuntu1.1 (x 2)"\n')
            os.chmod(tool, 0o755)
            self.assertEqual(running.version(tool), '14')
        self.assertIsNone(running.version('no-such-tool-here'))

    def test_a_command_that_hangs(self):
        timeout, running.TIMEOUT = running.TIMEOUT, 0.2
        self.addCleanup(setattr, running, 'TIMEOUT', timeout)
        self.assertEqual(running.run(['sleep', '2'], '.')[0], 124)
        with self.assertRaises(RuntimeError):
            running.git('no-such-command', cwd='.')

    def test_apply(self):
        change = recipes.hunks(['     int x = 1;', '+    int y;', '@@', '-    return x - 1;',
                                '+    return y;'], 'here')
        self.assertEqual(recipes.apply(MAIN, change),
                         'int main()\n{\n    int x = 1;\n    int y;\n    return y;\n}\n')
        self.assertEqual(recipes.apply('a\n\nb\n', recipes.hunks(['', '+c'], 'x')), 'a\n\nc\nb\n')
        self.assertEqual(recipes.apply('aa\na\n', recipes.hunks(['-a', '+b'], 'x')), 'aa\nb\n')
        for text, diff, said in [('a\na\na\n', ['-a', ' a', '+b'], 'stand 2 times'),
                                 ('x\n    int a;\n', ['-  int a;'], 'main.cpp has no line "  int '
                                  'a;"; these hold its words:\nmain.cpp:2:    int a;'),
                                 ('x\n', ['   int a;', '+b'], 'main.cpp has no line "  int a;"'),
                                 (MAIN, ['+    int y = 2;', '     int q = 9;'],
                                  'main.cpp has no line "    int q = 9;"')]:
            with self.assertRaises(reading.Fault) as fault:
                recipes.apply(text, recipes.hunks(diff, 'x'))
            self.assertIn(said, fault.exception.message + fault.exception.detail)

    def test_uncommented(self):
        block = reading.Block('code', 1, 1, 'bat', 'REM x\n:: y\nremake it')
        self.assertEqual(reading.uncommented(block), ['remake it'])
        block = reading.Block('code', 1, 1, 'sh', '# says what\nrun it  # here\n\nrun more')
        self.assertEqual(reading.uncommented(block), ['run it', 'run more'])
        block = reading.Block('code', 1, 1, 'diff',
                              '+#include <x> // why\n+    // only this\n- // x')
        self.assertEqual(reading.uncommented(block), ['+#include <x>'])

    def test_updated(self):
        made = ['a', 'b 0x10', 'c', 'd']
        cases = [
            # (what, how, the block, what it becomes, whether that is all that is made)
            ('same: all that is made', 'same', 'a\nd', made, True),
            ('some: nothing like it', 'some', 'x\ny\nz', made, True),
            ('some: a new address', 'some', 'a\nb 0x99\nc\nd', made, False),
            ('some: its gap kept', 'some', 'a\n...\nd', ['a', '...', 'd'], False),
            ('some: a leading gap kept', 'some', '...\nc', ['...', 'c'], False),
            ('some: a gap where lines came between', 'some', 'a\nd', ['a', '...', 'd'], False),
            ('some: a line gone', 'some', 'a\nzzz 123\nd', ['a', '...', 'd'], False),
            ('some: a line like none made', 'some', 'a\nqqqq\nb 0x10', ['a', 'b 0x10'], False),
            ('some: moved numbers', 'some', 'at main.cpp:7\n...\nline 9 of main.cpp',
             ['at main.cpp:8', '...', 'line 10 of main.cpp'], False),
        ]
        for what, how, block, new, whole in cases:
            with self.subTest(what):
                made_ = made
                if 'moved' in what:
                    made_ = ['start', 'at main.cpp:8', 'x', 'line 10 of main.cpp']
                block = reading.Block('code', 1, 1, text=block)
                self.assertEqual(comparing.updated(how, block, made_)[:2], (new, whole))

    def test_updated_says_what_it_leaves_out(self):
        block = reading.Block('code', 1, 1, text='a\nqqqq\nb 0x10')
        self.assertEqual(comparing.updated('some', block, ['a', 'b 0x20']),
                         (['a', 'b 0x20'], False, ['qqqq']))

    def test_align(self):
        # Each line goes where it is most alike, in order, a run together.
        made = ['[1, 7]', '[2, 9]', '[3, 11]', '[0,0,3] 58', '[1, 8]', '[2, 10]']
        self.assertEqual(comparing.align(['[2, 10]'], made), [5])
        self.assertEqual(comparing.align(['[2, 9]', '[3, 11]'], made), [1, 2])
        self.assertEqual(comparing.align(['[2, 9]', '...', '[2, 10]'], made), [1, None, 5])
        self.assertEqual(comparing.align(['[9, 9]', '[3, 12]'], made), [1, 2])
        self.assertEqual(comparing.align(['main.cpp:120:38: error', '...', 'main.cpp:42:6: note'],
                                         ['x', 'main.cpp:121:38: error', 'y',
                                          'main.cpp:43:6: note']),
                         [1, None, 3])
        # A run stands together where its next line differs only in numbers
        # from the line made after, and not where it is only a little like it
        # and differs only in numbers from a line further on.
        self.assertEqual(comparing.align(['start 1', 'next 2'],
                                         ['start 1', 'next 1', 'other', 'next 2']), [0, 1])
        self.assertEqual(comparing.align(['start 1', 'size 5'],
                                         ['start 1', 'sizes', 'other', 'size 9']), [0, 3])


def run_case(group, name):
    """One case, run here: what it said, and whether it passed."""
    said = io.StringIO()
    result = unittest.TextTestRunner(said).run(globals()[group](name))
    return said.getvalue(), result.wasSuccessful()


if __name__ == '__main__':
    # The cases run side by side, as they spend most of their time waiting
    # for pandoc, git and bash; the groups with fewest cases first, as theirs
    # are the long tables, which would otherwise end the run alone.
    groups = sorted((n for n, c in list(globals().items()) if isinstance(c, type) and
                     issubclass(c, unittest.TestCase) and
                     unittest.defaultTestLoader.getTestCaseNames(c)),
                    key=lambda n: len(unittest.defaultTestLoader.getTestCaseNames(globals()[n])))
    cases = [(g, n) for g in groups for n in unittest.defaultTestLoader.getTestCaseNames(
        globals()[g])]
    with concurrent.futures.ProcessPoolExecutor(max(2, os.cpu_count() or 2)) as pool:
        done = list(pool.map(run_case, *zip(*cases)))
    passed = all(ok for _, ok in done) and len(done) > 0
    for said, ok in done:
        print(said if not ok else '', end='')
    print(f'{len(done)} cases in {len(groups)} groups: '
          + ('all passed' if passed else 'some FAILED (above)'))
    sys.exit(0 if passed else 1)
