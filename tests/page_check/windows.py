"""A model of what a Windows host does with the pages' bat blocks, which do
not run here: the presets it offers (from CMakePresets.json), the folders
they configure and the configurations they build, and what cl writes.  Each
block is played through it, line by line: a line that would fail on Windows
is a fault, and so is one that writes what .gitignore does not ignore."""

import json
import ntpath
import os
import re
import shlex
import shutil
import subprocess
import tempfile

from .pages import Fault

# The platforms that the Visual Studio generators take with -A.
PLATFORMS = {'Win32', 'x64', 'ARM64', 'ARM64EC', 'ARM'}
# The configurations that a project of Visual Studio's makes by default,
# and the one that a build or a test without --config or -C takes.
CONFIGURATIONS = {'Debug', 'Release', 'RelWithDebInfo', 'MinSizeRel'}
DEFAULT_CONFIGURATION = 'Debug'
# cl's options that the pages may give, as Microsoft documents them; /Fe
# names the program and /Fo the object file.
CL_OPTIONS = re.compile(r'/(utf-8|EHsc|W[0-4]|WX|nologo|O[12dx]|Zi|MDd?|MTd?|'
                        r'std:c\+\+(14|17|20|latest)|source-charset:\S+|'
                        r'execution-charset:\S+|Fe:?(?P<exe>\S+)|Fo:?(?P<obj>\S+))$')
# The commands of cmd that change nothing the model follows.
QUIET = {'cd', 'chcp', 'cls', 'dir', 'echo', 'rem', 'type', 'set'}


def resolved(presets, name):
    """A preset with what it inherits, its own fields winning."""
    p = presets[name]
    out = {}
    parents = p.get('inherits', [])
    for parent in [parents] if isinstance(parents, str) else parents:
        out.update(resolved(presets, parent))
    out.update(p)
    out['hidden'] = p.get('hidden', False)  # the one field a preset does not inherit
    return out


def offered(preset, host='Windows'):
    """Whether a host offers the preset (a Windows host, unless HOST names
    another system): its condition holds there."""
    c = preset.get('condition')
    if preset['hidden'] or not c:
        return not preset['hidden']
    if c.get('type') not in ('equals', 'notEquals'):
        raise ValueError(f'the model knows the conditions equals and notEquals, not '
                         f'{c.get("type")}')
    sides = [c.get(k, '').replace('${hostSystemName}', host) for k in ('lhs', 'rhs')]
    return (sides[0] == sides[1]) == (c.get('type') == 'equals')


class Host:
    """What a Windows host has made so far, in the project's folder: the
    folders configured, and the configurations built in each; the programs
    cl wrote."""

    def __init__(self, presets_text, targets=None):
        data = json.loads(presets_text)
        self.targets = targets  # the programs a build writes, where known
        self.kinds = {}
        for kind in ('configurePresets', 'buildPresets', 'testPresets'):
            presets = {p['name']: p for p in data.get(kind, ())}
            self.kinds[kind] = {n: resolved(presets, n) for n in presets}
        self.configured = {}  # a folder -> the configurations built in it
        self.programs = set()
        self.written = []  # what it wrote in the project's folder, each once

    def preset(self, kind, name):
        """The preset of the kind that a Windows host offers, or the fault."""
        p = self.kinds[kind].get(name)
        if p is None or not offered(p):
            there = sorted(n for n, q in self.kinds[kind].items() if offered(q))
            raise ValueError(f'a Windows host offers no {kind[:-7]} preset {name} (it offers '
                             f'{", ".join(there)})')
        return p

    def folder(self, configure):
        """The folder that a configure preset configures."""
        p = self.preset('configurePresets', configure)
        binary = p.get('binaryDir', '').replace('${sourceDir}/', '').replace(
            '${presetName}', configure)
        return ntpath.normpath(binary)

    def built(self, folder, config, what):
        if folder not in self.configured:
            raise ValueError(f'{what}: {folder} is not configured before it')
        if config not in self.configured[folder]:
            raise ValueError(f'{what}: {folder} holds no {config} build before it (it holds '
                             f'{", ".join(sorted(self.configured[folder])) or "none"})')

    def cmake(self, words):
        options = dict(zip(words, words[1:] + ['']))
        if words[1:] == ['--version']:
            return
        if '--build' in words:
            if options['--build'] == '--preset':
                p = self.preset('buildPresets', options['--preset'])
                folder = self.folder(p['configurePreset'])
                config = options.get('--config') or p.get('configuration')
            else:
                folder = ntpath.normpath(options['--build'])
                config = options.get('--config')
            config = config or DEFAULT_CONFIGURATION
            if folder not in self.configured:
                raise ValueError(f'it builds {folder}, which is not configured before it')
            self.configured[folder].add(config)
            return
        if '--preset' not in options:
            raise ValueError('the model knows cmake with --preset or --build only')
        folder = self.folder(options['--preset'])
        if '-B' in options:
            folder = ntpath.normpath(options['-B'])
        if '-A' in options and options['-A'] not in PLATFORMS:
            raise ValueError(f'-A {options["-A"]} is no platform of Visual Studio\'s '
                             f'({", ".join(sorted(PLATFORMS))})')
        self.configured.setdefault(folder, set())
        self.write(folder + '\\')

    def ctest(self, words):
        options = dict(zip(words, words[1:] + ['']))
        if '--preset' in options:
            p = self.preset('testPresets', options['--preset'])
            folder = self.folder(p['configurePreset'])
            config = options.get('-C') or p.get('configuration')
        elif '--test-dir' in options:
            folder = ntpath.normpath(options['--test-dir'])
            config = options.get('-C')
        else:
            raise ValueError('the model knows ctest with --preset or --test-dir only')
        if not config:
            raise ValueError('a multi-config build tests one configuration: give -C')
        self.built(folder, config, 'it tests')

    def cl(self, words):
        sources = [w for w in words[1:] if not w.startswith('/')]
        exe = ntpath.splitext(sources[0])[0] + '.exe' if sources else None
        objects = [ntpath.splitext(s)[0] + '.obj' for s in sources]
        for w in words[1:]:
            m = CL_OPTIONS.match(w) if w.startswith('/') else None
            if w.startswith('/') and not m:
                raise ValueError(f'cl knows no option {w}, as Microsoft documents it')
            if m and m['exe']:
                exe = m['exe']
            if m and m['obj']:
                objects = [m['obj']]
        self.programs.add(exe)
        for path in objects + [exe]:
            self.write(path)

    def write(self, path):
        if path not in self.written:
            self.written.append(path)

    def program(self, path):
        folder, name = ntpath.split(ntpath.normpath(path))
        if not folder:
            if name not in self.programs:
                raise ValueError(f'it runs {name}, which nothing before it writes')
            return
        parent, config = ntpath.split(folder)
        if config not in CONFIGURATIONS:
            raise ValueError(f'it runs {path}: a multi-config build writes its programs in '
                             'FOLDER\\CONFIGURATION\\')
        self.built(parent, config, f'it runs {path}')
        if self.targets is not None and ntpath.splitext(name)[0] not in self.targets:
            raise ValueError(f'it runs {path}, and the build writes no {name} (it writes '
                             f'{", ".join(t + ".exe" for t in sorted(self.targets))})')

    def holds(self, path):
        """Whether the folder or the program PATH is there now; ValueError
        says why not."""
        path = ntpath.normpath(path)
        parent, last = ntpath.split(path)
        if path in self.configured:
            return
        if last in CONFIGURATIONS:
            self.built(parent, last, f'{path} is not there')
        elif last.endswith('.exe'):
            self.program(path)
        else:
            raise ValueError(f'{path} is not there: no build made it (they made '
                             f'{", ".join(sorted(self.configured)) or "nothing"})')

    def build_everything(self):
        """Every folder that a preset configures, with every configuration built."""
        for name, p in self.kinds['configurePresets'].items():
            if offered(p):
                self.configured[self.folder(name)] = set(CONFIGURATIONS)

    def play(self, line):
        """What the line does to the host; ValueError where it would fail."""
        words = shlex.split(line.replace('\\', '\\\\'))
        if not words or words[0].lower() in QUIET or words[0].startswith('::'):
            return
        if words[0] == 'cmake':
            self.cmake(words)
        elif words[0] == 'ctest':
            self.ctest(words)
        elif words[0] == 'cl':
            self.cl(words)
        elif words[0].endswith('.exe'):
            self.program(words[0])
        elif words[:2] == ['git', 'status']:
            pass  # it writes nothing; that it shows nothing, bat_faults holds
        else:
            raise ValueError(f'the model of Windows knows no command {words[0]}')


def bat_faults(page):
    """Each line of the page's bat blocks that would fail on Windows, the
    blocks played in order from a fresh checkout, as a reader types them;
    and each that writes in the project's folder what git does not ignore,
    so that git status would not stay clean."""
    targets = None
    if os.path.isfile('CMakeLists.txt'):
        with open('CMakeLists.txt', encoding='utf-8') as f:
            targets = set(re.findall(r'add_executable\(\s*([\w.-]+)', f.read()))
    with open('CMakePresets.json', encoding='utf-8') as f:
        host = Host(f.read(), targets)
    wrote = {}  # what the lines wrote -> the line
    bats = [b for b in page.blocks if b.lang == 'bat']
    for block in bats:
        for n, line in enumerate(block.lines(), block.line + 1):
            try:
                host.play(line.strip())
            except ValueError as e:
                yield Fault(f'{page.path}:{n}', f'on Windows, this line would fail: {e}', line)
                break
            for path in host.written:
                wrote.setdefault(path, (n, line))
    # A folder or program beneath build\ that the prose names is one the
    # blocks made; on a page with none, one that some preset can make.
    if not bats:
        host.build_everything()
    for code, line in page.says('code'):
        if re.fullmatch(r'build\\[^\s"*?<>|]+', code):
            try:
                host.holds(code)
            except ValueError as e:
                yield Fault(f'{page.path}:{line}', f'it names {code}: on Windows, {e}')
    for path in unignored(list(wrote)):
        n, line = wrote[path]
        yield Fault(f'{page.path}:{n}', f'on Windows, this line writes {path}, which git does '
                    'not ignore (.gitignore): git status would not stay clean', line)


def unignored(paths):
    """The paths, written Windows' way, that the project's .gitignore does not
    ignore, as git would judge them in a clone."""
    if not paths:
        return []
    with tempfile.TemporaryDirectory() as clone:
        if os.path.isfile('.gitignore'):
            shutil.copy('.gitignore', clone)
        subprocess.run(['git', 'init', '-q'], cwd=clone, check=True)
        posix = [p.replace('\\', '/') for p in paths]
        ignored = subprocess.run(['git', 'check-ignore', '--no-index', '--stdin'], cwd=clone,
                                 input='\n'.join(posix) + '\n', capture_output=True,
                                 text=True).stdout.split('\n')
    return [p for p, q in zip(paths, posix) if q not in ignored]
