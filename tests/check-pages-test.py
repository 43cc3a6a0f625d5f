"""The page check's own tests: bash tests/check-pages.sh --self-test.

Most cases are a small project (a page or two, a tiny main.cpp that commands
print with cat, stand-ins such as printf for the program) and the report that
the check must give; the rest take one function each, where there is no page
to write.  Each case's page is the page that passes (PASSING) with one thing
changed, so that what makes it fail is that one thing."""

import contextlib
import importlib.util
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location('check_pages', os.path.join(HERE, 'check-pages.py'))
cp = importlib.util.module_from_spec(spec)
spec.loader.exec_module(cp)

MAIN = 'int main()\n{\n    int x = 1;\n    return x - 1;\n}\n'
PRESETS = '''{"version": 3,
 "configurePresets": [{"name": "default", "binaryDir": "${sourceDir}/build/default"}],
 "buildPresets": [{"name": "default", "configurePreset": "default"}]}'''
FENCE = '```'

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
    ''').replace('{F}', FENCE)

# The same page in another language: its comments only name the recipes.
OTHER = re.sub(r'<!-- check: (\S+)\n.*?-->', r'<!-- check: \1 -->', PASSING, flags=re.S)


class Project(unittest.TestCase):
    """Runs the check on a project of its own."""

    def check(self, page=PASSING, other=None, main_cpp=MAIN, args=(), files=None):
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
        out = io.StringIO()
        pages = [] if other is not None else ['README.md']
        with contextlib.redirect_stderr(io.StringIO()):
            status = cp.main([*args, *pages], root=root, out=out)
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
        fails = [l for l in said.split('\n') if l.startswith('FAIL: ')]
        self.assertTrue(any(expected in l for l in fails), f'no FAIL line holds {expected!r}:\n'
                        + said)
        return said


def changed(old, new, page=PASSING):
    assert page.count(old) == 1, old
    return page.replace(old, new)


class Passing(Project):
    def test_both_pages(self):
        said = self.passes(PASSING, OTHER)
        self.assertIn('the pages\' commands run', said)

    def test_fences_of_tildes_in_a_list_item_and_crlf(self):
        page = changed('<!-- check: sample\nrun: block listing\ncompare: same\n-->\n'
                       '```\none\ntwo\nthree\n```',
                       '- An item:\n\n  <!-- check: sample\n  run: block listing\n'
                       '  compare: same\n  -->\n  ~~~ text\n  one\n  two\n  three\n  ~~~')
        self.passes(page)
        self.passes(page.replace('\n', '\r\n'))
        self.fails('README.md:', page.replace('  two\n  three\n  ~~~', '  three\n  ~~~'))


class Refusals(Project):
    """What cannot be read stops the check before anything is made."""

    CASES = [
        # (what, the change to PASSING, what the FAIL line says)
        ('an unknown key', ('status: 3', 'stauts: 3'), 'README.md:39: recipe typed: no key '
         'stauts:'),
        ('a key twice', ('status: 3', 'status: 3\nstatus: 3'), 'status: is given twice'),
        ('a status', ('status: 3', 'status: three'), 'status: is a number from 0 to 255'),
        ('a preset', ('run: cat main.cpp', 'build: nightly'), 'build: nightly: no preset'),
        ('a pattern', ('contains: ^fou?r$', 'contains: fo(ur'), 'is no regular expression'),
        ('a way to compare', ('compare: some', 'compare: most'), 'compare: is same, some or in'),
        ('a tool', ('compare: some', 'compare: some, gcc 12'), 'compare: is same, some or in'),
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
        ('a comment not a recipe', ('<!-- check: listing -->', '<!-- check: list ing -->'),
         'cannot read this recipe'),
        ('a name twice', ('<!-- check: listing -->', '<!-- check: said -->'),
         'a second recipe named said'),
        ('a recipe before no block', ('It says `matrix_demo: out of memory`, and nothing '
         'else.\n', ''), 'the recipe said stands before no block'),
        ('a diff of a recipe that changes nothing', ('diff: change', 'diff: listing'),
         'diff: listing names a recipe that makes no change'),
    ]

    def test_each_refusal(self):
        for what, (old, new), expected in self.CASES:
            with self.subTest(what):
                said = self.fails(expected, changed(old, new))
                self.assertIn('nothing was made', said)

    def test_a_diff_twice_in_main_cpp(self):
        self.fails('README.md:5: this diff: these lines stand 2 times in main.cpp (at lines 3, '
                   '8', main_cpp=MAIN + MAIN)

    def test_the_other_page(self):
        self.fails('README.ko.md: it names no block for these recipes of README.md: said',
                   PASSING, changed('<!-- check: said -->', '', OTHER))
        self.fails('README.md has no recipe sad', PASSING, changed('<!-- check: said -->',
                   '<!-- check: said -->\n<!-- check: sad -->', OTHER))
        self.fails('typed holds keys, but a recipe is written once', PASSING,
                   changed('<!-- check: typed -->', '<!-- check: typed\nstatus: 3\n-->', OTHER))
        self.fails('README.ko.md:15: this sh block is not the sh block of README.md:23, comments aside',
                   PASSING, changed("printf 'one", "printf 'One", OTHER))
        self.passes(PASSING, changed("printf 'one", "# 한 줄\nprintf 'one", OTHER))
        self.fails('the other page shows no code block here', PASSING,
                   OTHER + '\n```bat\necho hi\n```\n')


SAMPLE = ['-k', 'sample']  # the one recipe that these cases change, alone


class Comparing(Project):
    """Each way to compare passes what the page shows, and fails what it does not."""

    def sample(self, how, block, output='one\\ntwo\\nthree\\n', kind='text'):
        return changed('<!-- check: sample\nrun: block listing\ncompare: same\n-->\n```\n'
                       'one\ntwo\nthree\n```',
                       f'<!-- check: sample\nrun: printf \'{output}\'\ncompare: {how}\n-->\n'
                       + (f'```{kind}\n{block}\n```' if kind != 'table' else block))

    def test_same(self):
        self.passes(self.sample('same', 'one\ntwo\nthree'), args=SAMPLE)
        said = self.fails('README.md:27: sample: the page shows (-) what is not made here (+)',
                          self.sample('same', 'one\nthree'), args=SAMPLE)
        self.assertIn('+two', said)
        self.fails('sample', self.sample('same', 'one\ntwo\nthree\nfour'), args=SAMPLE)

    def test_some(self):
        self.passes(self.sample('some', 'two\nthree'), args=SAMPLE)
        self.passes(self.sample('some', 'one\n...\nthree'), args=SAMPLE)
        self.passes(self.sample('some', 'two'), args=SAMPLE)
        for what, block in [('a line dropped from a run', 'one\nthree'),
                            ('a line from further on', 'one\nthree\n...\ntwo'),
                            ('a line made nowhere', 'one\n...\nfive'),
                            ('the runs out of order', 'three\n...\none')]:
            with self.subTest(what):
                self.fails('sample: the page shows', self.sample('some', block), args=SAMPLE)

    def test_a_table(self):
        table = '| caption | meaning |\n|---|---|\n| `one` | 1 |\n| `tw` | 2 |\n| `three` | 3 |'
        self.passes(self.sample('same', table, kind='table'), args=SAMPLE)
        self.fails('mend the table', self.sample('same', table.replace('| `tw` | 2 |\n', ''),
                                                 kind='table'), args=SAMPLE)
        self.fails('mend the table', self.sample('same', table.replace('`tw`', '`to`'),
                                                 kind='table'), args=SAMPLE)
        self.fails('mend the table', self.sample('same', table, output='one\\ntwo\\n',
                                                 kind='table'), args=SAMPLE)

    def test_in(self):
        self.passes(self.sample('in', 'zero\none\nthree\nfour', output='one\\nthree\\n'), args=SAMPLE)
        self.fails('sample', self.sample('in', 'zero\none\nfour', output='one\\nthree\\n'), args=SAMPLE)
        self.fails('none of what', changed('out of memory`', 'out of memroy`'))
        # Each item is checked on its own: an item's text does not stand for the other's.
        items = ('- <!-- check: said\n  run: printf \'{}\\n\'\n  compare: in\n  -->\n'
                 '  First: `one`\n- <!-- check: said2\n  run: printf \'{}\\n\'\n'
                 '  compare: in\n  -->\n  Second: `two`\n')
        page = changed('<!-- check: said\nrun: printf \'matrix_demo: out of memory\\n\' >&2\n'
                       'compare: in\n-->\nIt says `matrix_demo: out of memory`, and nothing '
                       'else.\n', items.format('one', 'two'))
        self.passes(page)
        self.fails('README.md:46: said', page.replace("printf 'one\\n'", "printf 'two\\n'"))

    def test_nothing_compared(self):
        self.fails('made nothing to compare', self.sample('some', 'one', output=''), args=SAMPLE)
        self.fails('shows nothing to compare', self.sample('some', '...'), args=SAMPLE)
        self.fails('shows nothing to compare', changed('`matrix_demo: out of memory`',
                                                       'matrix_demo: out of memory'))

    def test_masks(self):
        self.passes(self.sample('same', 'at 0x7ffe10 and 0x7ffe1c, [55aa00] and [55aa00]',
                                output='at 0x1000 and 0x100c, [ab1234] and [ab1234]\\n'), args=SAMPLE)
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
        self.fails('sample', self.sample('same, digits', '[55aa0012]', output='[ab1234]\\n'), args=SAMPLE)

    def test_another_version_of_the_tool(self):
        page = self.sample('some, g++ 1', 'main.cpp:3: says this', output='main.cpp:3: says '
                           'that\\n')
        said = self.passes(page)
        self.assertIn('compared by main.cpp\'s line numbers only', said)
        self.fails('sample', page.replace('main.cpp:3: says this', 'main.cpp:4: says this'))
        self.assertIn('by nothing but their status', self.passes(
            self.sample('some, g++ 1', 'no line', output='other words\\n'), args=SAMPLE))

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
        self.passes(page.replace('```cpp\nint y = 2;', '```cpp\nint y = ;')
                    .replace('    int y = 2;\n```', '    int y = ;\n```')
                    .replace('compare: some\n', ''), files=files)


class ShBlocks(Project):
    def test_an_sh_block_that_fails(self):
        self.fails('README.md:23: the sh block ends with status 1', changed(
            "printf 'one\\ntwo\\nthree\\n'", "printf 'one\\ntwo\\nthree\\n'; false"))

    def test_an_sh_block_that_leaves_a_file(self):
        self.fails('its sh blocks leave git status unclean', changed(
            "printf 'one\\ntwo\\nthree\\n'", "printf 'one\\ntwo\\nthree\\n' | tee out.txt"))


class Pictures(Project):
    def test_pictures(self):
        files = {'p.svg': '<svg><text>58 and 64</text></svg>'}
        self.passes(PASSING + '\n![58 is drawn, and so is 64](p.svg)\n', files=files)
        self.fails('gives 139, which the picture does not show',
                   PASSING + '\n![58 and 139](p.svg)\n', files=files)
        self.fails('it shows the picture q.svg, which is not there',
                   PASSING + '\n![58](q.svg)\n', files=files)
        self.fails('pandoc -f gfm shows 0 of its 1 pictures',
                   PASSING + '\n![58 [x](p.svg)\n', files=files)


class Updating(Project):
    def test_round_trip(self):
        page = changed('    int x = 1;\n    int y = 2;\n```', '{\n    int x = 1;\n    return x - 1;\n```')
        page = changed('     int x = 1;\n+', '-    int x = 1;\n+    int x = 3;\n+', page)
        page = changed('run: block listing', 'run: printf \'one\\nx\\ntwo\\nthree\\n\'', page)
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

    def test_fills_an_empty_block(self):
        self.check(self.empty(), args=['--update'])
        with open(os.path.join(self.root, 'README.md'), encoding='utf-8') as f:
            self.assertIn('```\none\ntwo\nthree\n```', f.read())

    def empty(self):
        return changed('```\none\ntwo\nthree\n```', '```\n```')

    def test_leaves_what_it_cannot_make(self):
        page = changed('`matrix_demo: out of memory`, and', '`matrix_demo: out of memory`, '
                       '`matrix_demo: full`, and', changed('memory\\n\' >&2', 'memory\\nfull\\n\' >&2'))
        said = self.fails('README.md:46: said', page, args=['--update'])
        self.assertIn('not updated: README.md:50: compare: in on a text block is mended by '
                      'hand', said)


class CommandLine(Project):
    def script(self, *args, path=None):
        env = dict(os.environ, PATH=path) if path else None
        return subprocess.run([sys.executable, os.path.join(HERE, 'check-pages.py'), *args],
                              capture_output=True, text=True, env=env)

    def test_help_and_options(self):
        p = self.script('--help')
        self.assertEqual(p.returncode, 0)
        for option in ('--show', '--update', '--self-test', '-k'):
            self.assertIn(option, p.stdout)
        p = self.script('--show', '--update')
        self.assertEqual(p.returncode, 2)
        self.assertIn('not allowed with', p.stderr)

    def test_the_check_itself_broke(self):
        p = self.script(path=tempfile.gettempdir())  # no pandoc, nor any tool
        self.assertEqual(p.returncode, 2, p.stdout + p.stderr)
        self.assertIn('the check itself broke', p.stdout)

    def test_k(self):
        page = changed('^fou?r$', '^five$')
        self.fails('matches ^five$', page, args=['-k', 'typ'])
        said = self.passes(page, args=['-k', 'answer'])
        self.assertNotIn('typed', said)
        self.fails('no recipe\'s name holds nothing', args=['-k', 'nothing'])
        # What a chosen recipe takes from another is made with it.
        self.fails('this diff: main.cpp does not hold', changed('     int x = 1;\n', '     int x = 2;\n'),
                   args=['-k', 'answer'])

    def test_show(self):
        said = self.passes(args=['--show'])
        self.assertIn('== README.md:27: sample: the page\'s own run of its sh blocks\none', said)


class Units(unittest.TestCase):
    """What has no page of its own to show it."""

    def test_mask(self):
        self.assertEqual(cp.mask(['a 0x10 b 0x1c', 'c 0x9000 [abcde] 0x10', '==123== process 9']),
                         ['a 0x‹1› b 0x‹1›+0xc', 'c 0x‹2› [‹3›] 0x‹1›', '… process …'])
        self.assertEqual(cp.mask(['[7fff0010]', '[7fff0000] [123]'], digits=True),
                         ['[‹1:8›]', '[‹1:8›-0x10] [123]'])

    def test_apply(self):
        change = cp.hunks(['     int x = 1;', '+    int y;', '@@', '-    return x - 1;',
                           '+    return y;'], 'here')
        self.assertEqual(cp.apply(MAIN, change),
                         'int main()\n{\n    int x = 1;\n    int y;\n    return y;\n}\n')

    def test_uncommented(self):
        block = cp.Block('code', 1, 1, 'sh', '# says what\nrun it  # here\n\nrun more')
        self.assertEqual(cp.uncommented(block), ['run it', 'run more'])
        block = cp.Block('code', 1, 1, 'diff', '+#include <x> // why\n+    // only this')
        self.assertEqual(cp.uncommented(block), ['+#include <x>'])

    def test_updated(self):
        made = ['a', 'b 0x10', 'c', 'd']
        self.assertEqual(cp.updated('some', ['a', 'b 0x99', 'x', 'd'], made, False),
                         ['a', 'b 0x99', 'c', 'd'])
        self.assertEqual(cp.updated('some', ['a', '...', 'd'], made, False), ['a', '...', 'd'])
        self.assertEqual(cp.updated('same', ['a', 'd'], made, False), made)
