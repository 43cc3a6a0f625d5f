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


def run(command, cwd, preload=None, more=None):
    """Status and what COMMAND printed on both streams; MORE, variables to set."""
    # The pages show what a UTF-8 terminal shows (g++'s quotation marks among
    # it), the tools must read a folder's Hangul in any locale, and builds made
    # here say the compiler's words between make's lines alone.
    env = dict(os.environ, LC_ALL='C.UTF-8', CMAKE_GENERATOR='Unix Makefiles', **(more or {}))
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
    # Not those deleted from the work tree, nor what the checkout has made in
    # build/, which no clone holds, whether or not .gitignore ignores it.
    return [f for f in files if f and not f.startswith('build/') and
            os.path.lexists(os.path.join(root, f))]


# The set-up steps, which download (CONTRIBUTING.md gives them), by their
# commands, each with what it leaves in build/ when done.  No check reaches
# the network: where the checkout has done a set-up, its copy is given the
# checkout's folder, and the command, run again, must do nothing; its
# downloaders are kept offline, so that one that would do more fails.  Where
# the checkout has not, the command is not run.
SET_UPS = {'bash tests/setup-wine32.sh': 'build/wine32/set-up-for',
           'cmake -P tests/fetch-windows-cmake.cmake': 'build/windows-cmake/fetched'}
OFFLINE = {'DEBIAN_MIRROR': 'file:/nonexistent', 'npm_config_offline': 'true'}
# The page check's own commands, and CI's, which runs it (CONTRIBUTING.md
# gives them): it does not run itself.  CI runs the check with --self-test
# and then whole; what --update writes, the whole check holds.
OWN = re.compile(r'bash (tests/check-pages\.sh|\.ci/run|\.ci/debian13)\b')


def set_up_of(command):
    """The set-up that a command runs, as (its command, what it leaves), or None."""
    for line in command.split('\n'):
        words = ' '.join(line.split())
        for step, mark in SET_UPS.items():
            if re.search(rf'(^|[;&|] *){re.escape(step)}( *[;&|#]|$)', words):
                return step, mark
    return None


def history(root, files, folder):
    """A git repository in FOLDER whose one commit holds FILES of ROOT, as
    the work tree has them: each copy is a copy of it, so that git's
    commands work there as in a learner's clone."""
    os.makedirs(folder)
    for f in files:
        os.makedirs(os.path.dirname(os.path.join(folder, f)), exist_ok=True)
        shutil.copy2(os.path.join(root, f), os.path.join(folder, f), follow_symlinks=False)
    git('init', '-q', '--template=', cwd=folder)  # no sample hooks to copy
    git('add', '-A', cwd=folder)
    # A throwaway history needs no upkeep, which would start another git.
    git('-c', 'user.name=check', '-c', 'user.email=check@localhost', '-c',
        'maintenance.auto=false', 'commit', '-qm', 'project', cwd=folder)
    return folder


@dataclass
class Copy:
    """A copy of the project, a git work tree whose one commit holds the
    project's files, changed and built as a recipe says, with commands run in
    it in order; or, unchanged, the copy in which the pages of a pair run
    their sh blocks, one page after the other."""
    root: str
    folder: str
    main_cpp: str = None  # None for the pages' copy
    build: list = None
    commands: list = field(default_factory=list)  # (whose, command), whose a page or None
    preload: str = None
    built: tuple = (0, '')  # the build's status, and what it said
    ran: list = field(default_factory=list)  # (status, what it printed), by command
    unclean: dict = field(default_factory=dict)  # whose -> {command's index: what it left}
    links: list = field(default_factory=list)  # what of the checkout's build/ it is given
    offline: set = field(default_factory=set)  # the commands run with OFFLINE
    clean: bool = True  # whether what the pages' commands leave is judged (all of them run)

    def add(self, command, whose=None):
        """Where COMMAND stands among the copy's commands: added, for a page's
        sh block (None for one that is not run), else where it stands already,
        if it does."""
        if whose is not None or (None, command) not in self.commands:
            self.commands.append((whose, command))
            return len(self.commands) - 1
        return self.commands.index((None, command))

    def make(self, history):
        """Copies HISTORY (see history()), then changes, builds and runs."""
        project = os.path.join(self.folder, 'project')
        shutil.copytree(history, project, symlinks=True)  # quicker than git clone
        for link in self.links:
            os.makedirs(os.path.dirname(os.path.join(project, link)), exist_ok=True)
            os.symlink(os.path.join(self.root, link), os.path.join(project, link))
        sh = self.main_cpp is None
        if not sh:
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
        watch = sh and self.clean
        after = []  # what git status says after each command, for a page's
        seen = None  # the files as they were when git status last ran
        for n, (whose, command) in enumerate(self.commands):
            if command is None:
                self.ran.append(None)
            else:
                self.ran.append(run(shell + ['-c', command], project, self.preload,
                                    OFFLINE if n in self.offline else None))
            if watch:
                # Most commands write nothing, and git status would say the
                # same again.  (It may write the index itself: hence the
                # files are seen after it.)
                if files_as_they_are(project) != seen:
                    after.append(git('status', '--porcelain', cwd=project).splitlines())
                    seen = files_as_they_are(project)
                else:
                    after.append(after[-1])
            if watch and (n + 1 == len(self.commands) or self.commands[n + 1][0] != whose):
                self.unclean[whose] = left_by(after, [w for w, _ in self.commands[:n + 1]]
                                              .index(whose))


def files_as_they_are(folder):
    """What git status reads of FOLDER's work tree and index, in short: each
    file's path, size and time of change."""
    seen = []
    for top, dirs, files in os.walk(folder):
        dirs.sort()
        if top == folder and '.git' in dirs:
            dirs.remove('.git')
            files = files + ['.git/index']
        for f in sorted(files):
            try:
                st = os.lstat(os.path.join(top, f))
            except FileNotFoundError:
                continue
            seen.append((os.path.join(top, f), st.st_size, st.st_mtime_ns, st.st_mode))
    return seen


def left_by(after, start):
    """What the commands from START on leave that git status shows, by the
    command after which each line came to stay: AFTER holds what git status
    said after each command."""
    before = set(after[start - 1]) if start else set()
    out = {}
    for line in after[-1]:
        if line in before:
            continue
        n = len(after) - 1
        while n > start and line in after[n - 1]:
            n -= 1
        out.setdefault(n, []).append(line)
    return out


def listed_tests(root):
    """The tests that ctest lists, over every preset that this host offers,
    each configured afresh in a folder of its own; and, for each preset that
    would not configure here, what CMake said of it."""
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
            lines = said.rstrip('\n').split('\n')
            first = next((n for n, x in enumerate(lines) if 'Error' in x), len(lines) - 5)
            failed[name] = '\n'.join(lines[max(first, 0):][:8])  # from CMake's first error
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
