"""Running: the tools a command needs, the commands themselves, and the
copies of the project they run in."""

import concurrent.futures
import json
import os
import platform
import re
import shlex
import shutil
import subprocess
import tempfile
from dataclasses import dataclass, field
from .windows import offered, resolved


TIMEOUT = 600  # a command of a page's that runs this long has hung
# The Debian package that brings each tool the pages use, for what is said
# when one is missing.
PACKAGES = {'g++': 'g++', 'clang++': 'clang', 'gdb': 'gdb', 'qemu-i386': 'qemu-user',
            'iconv': 'libc-bin', 'cmake': 'cmake', 'git': 'git', 'pandoc': 'pandoc'}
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
    # A copy inside another project's ignored folder (CI's) is no work tree:
    # only a work tree's top holds .git (a folder, or a worktree's file).
    if os.path.exists(os.path.join(root, '.git')):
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
    run in it in order; or, unchanged, a git work tree in which the pages of a
    pair run their sh blocks, one page after the other."""
    root: str
    folder: str
    main_cpp: str = None  # None for the pages' copy
    build: list = None
    commands: list = field(default_factory=list)  # (whose, command), whose a page or None
    preload: str = None
    built: tuple = (0, '')  # the build's status, and what it said
    ran: list = field(default_factory=list)  # (status, what it printed), by command
    unclean: dict = field(default_factory=dict)  # what git status says after each page's

    def add(self, command, whose=None):
        """Where COMMAND stands among the copy's commands: added, for a page's
        sh block, else where it stands already, if it does."""
        if whose is not None or (None, command) not in self.commands:
            self.commands.append((whose, command))
            return len(self.commands) - 1
        return self.commands.index((None, command))

    def make(self, files):
        project = os.path.join(self.folder, 'project')
        os.makedirs(project)
        for f in files:
            os.makedirs(os.path.dirname(os.path.join(project, f)), exist_ok=True)
            shutil.copy2(os.path.join(self.root, f), os.path.join(project, f),
                         follow_symlinks=False)
        sh = self.main_cpp is None
        if sh:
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
        if self.built[0] != 0:
            return
        shell = ['bash', '-o', 'pipefail'] + (['-eu'] if sh else [])
        before = set()  # what git status said after the page before
        for n, (whose, command) in enumerate(self.commands):
            self.ran.append(run(shell + ['-c', command], project, self.preload))
            if sh and (n + 1 == len(self.commands) or self.commands[n + 1][0] != whose):
                now = git('status', '--porcelain', cwd=project).splitlines()
                self.unclean[whose] = '\n'.join(x for x in now if x not in before)
                before = set(now)


def listed_tests(root):
    """The tests that ctest lists, over every preset that this host offers,
    each configured afresh in a folder of its own; and, for each preset that
    would not configure here, the end of what CMake said."""
    with open(os.path.join(root, 'CMakePresets.json'), encoding='utf-8') as f:
        presets = {p['name']: p for p in json.load(f).get('configurePresets', ())}
    names = [n for n in presets if offered(resolved(presets, n), platform.system())]

    def listed(name, work):
        folder = os.path.join(work, name)
        status, said = run(['cmake', '--preset', name, '-B', folder], root)
        if status == 0:
            status, said = run(['ctest', '--test-dir', folder, '-N', '-C', 'Debug'], root)
        return status, said

    with tempfile.TemporaryDirectory(prefix='tests of ') as work, \
            concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        ran = list(pool.map(lambda n: listed(n, work), names))
    tests, failed = set(), {}
    for name, (status, said) in zip(names, ran):
        if status == 0:
            tests |= set(re.findall(r'^\s*Test\s+#\d+: (\S+)$', said, flags=re.M))
        else:
            failed[name] = '\n'.join(said.rstrip('\n').split('\n')[-5:])
    return tests, failed


# The machine whose tools' words the pages quote (g++ 12, clang++ 14, gdb 13):
# there, under CI, a tool of another version than a recipe quotes is a
# failure, as a missing tool is; elsewhere only main.cpp's line numbers are
# compared.
QUOTED_ON = ('debian', '12')


def machine(path='/etc/os-release'):
    """This machine's system and its version, as os-release gives them."""
    try:
        with open(path, encoding='utf-8') as f:
            fields = dict(re.findall(r'^(\w+)="?([^"\n]*)"?$', f.read(), flags=re.M))
    except OSError:
        return None
    return fields.get('ID'), fields.get('VERSION_ID')


def version(tool):
    """The tool's major version here, or None."""
    said = run(['sh', '-c', f'{tool} --version'], '.')[1].split('\n')[0]
    found = re.findall(r'([0-9]+)\.[0-9.]+', said)
    return found[0] if found else None
