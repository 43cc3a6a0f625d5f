#!/usr/bin/env python3
"""Runs the commands that the pages give, CONTRIBUTING.md's too, and checks
what the learners' pages show of the program against what it does;
tests/check-pages.sh starts it.

The pages are read as pandoc reads GitHub's Markdown.  CONTRIBUTING.md, under
"The pages", says what a page and its recipes may say: this check holds to
it.  Status: 0 when all passed, 1 when something failed, 2 when the check
itself broke, 3 when nothing failed but some of it could not be checked, for
want of a tool or of a set-up step (under CI=true, that is a failure).
"""

import argparse
import concurrent.futures
import dataclasses
import fcntl
import io
import json
import os
import shutil
import subprocess
import sys
import traceback

from page_check.comparing import judge, other_version, rewrite, update
from page_check.names import picture_word_faults
from page_check.pages import Fault, GAP, Report, read_page, uncommented
from page_check.recipes import choose, job_of, makes, needs, read_recipes
from page_check.rules import (COMMANDS, contributing_faults, page_faults, picture_faults,
                              project_names)
from page_check.running import (Copy, OWN, PACKAGES, QUOTED_ON, history, listed_tests, machine,
                                missing, project_files, set_up_of, tools_of, version)
from page_check.values import value_faults


# Each English page, which holds the recipes, and its Korean counterpart,
# which names them beside blocks of its own; CONTRIBUTING.md stands alone.
PAIRS = (('README.md', 'README.ko.md'), ('TUTORIAL.md', 'TUTORIAL.ko.md'), ('CONTRIBUTING.md',))
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NOT_CHECKED = 3  # the status when a tool is missing and nothing failed


def options(argv, pairs):
    pages = [p for pair in pairs for p in pair]
    p = argparse.ArgumentParser(
        prog='tests/check-pages.sh', description=__doc__.split('\n\n')[0],
        epilog='Status: 0 when all passed, 1 when something failed, 2 when the check itself '
        'broke or the options cannot be read, 3 when some recipes or blocks could not be '
        'checked for want of a tool or of a set-up step.')
    mode = p.add_mutually_exclusive_group()
    mode.add_argument('--show', action='store_true', help='print what is made beside the page')
    mode.add_argument('--update', action='store_true', help='write what is made into each '
                      'block compared as same or some that does not show it, and say what was '
                      'written and what was left')
    p.add_argument('-k', metavar='NAME', help='check only the recipes whose names hold NAME, '
                   'on every page, with what they need')
    p.add_argument('pages', nargs='*', metavar='PAGE', help=f'a page ({", ".join(pages)})')
    args = p.parse_args(argv)
    if args.k == '':
        p.error('-k takes a part of a recipe\'s name; without -k, every recipe is checked')
    return args


def read_all(paths, pairs, report):
    """The pages asked for, and the pages that hold their recipes."""
    home = {p: pair[0] for pair in pairs for p in pair}
    read = {}
    for path in dict.fromkeys([home.get(p, p) for p in paths] + paths):
        read[path] = read_page(path, home.get(path, path), report)
    return read


def main(argv, root=TOP, out=sys.stdout, pairs=PAIRS):
    args = options(argv, pairs)
    report = Report(out)
    os.chdir(root)
    # One check at a time in a checkout: each starts by clearing its folder.
    os.makedirs(os.path.join('build'), exist_ok=True)
    with open(os.path.join('build', 'page-check.lock'), 'w') as lock:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            report.add(Fault(root, 'another page check runs in this checkout; wait for it to end'))
            return 1
        return check(args, root, report, pairs)


def check(args, root, report, pairs):
    """Reads the pages and plans the jobs; runs them, judges each, and under
    --update writes what it can; then holds the pages, as they now stand, to
    the rules between the blocks.  A fault stops only what depends on it, so
    that one run says all that is wrong."""
    lacking = missing(['pandoc', 'git'])
    if lacking:
        return ending(report, {'the pages': lacking})
    # Reading, and refusing what cannot be read, before anything is made.
    paths = list(dict.fromkeys(args.pages or [p for pair in pairs for p in pair]))
    try:
        read = read_all(paths, pairs, report)
    except Fault as e:
        report.add(e)
        return 1
    pages = [read[p] for p in paths]
    recipes = read_recipes(homes_of(read), presets_of())
    chosen = choose(args.k, recipes)
    where = ', '.join(p.path for p in homes_of(read))
    alone = [p for pair in pairs if len(pair) == 1 for p in pair]
    if not chosen:
        if args.k:
            report.add(Fault(where, f'no recipe\'s name holds {args.k}'))
            return 1
        elif any(p.path not in alone for p in homes_of(read)):
            report.add(Fault(where, 'no recipe'))
    elif not any(makes(recipes[n]) for n in chosen):
        report.add(Fault(where, f'-k {args.k} chooses {", ".join(chosen)}, which run nothing, '
                         'and no recipe uses them: nothing would be checked'))
        return 1
    for n in dict.fromkeys(n for c in chosen for n in needs(c, recipes)):
        for fault in recipes[n].faults:
            report.add(fault)
    with open('main.cpp', encoding='utf-8') as f:
        main_cpp = f.read()
    jobs = []
    for page in pages:
        for mark in page.marks.values():
            if mark.name in recipes:
                if mark.name not in chosen:
                    continue
                if any(recipes[n].faults for n in needs(mark.name, recipes)):
                    continue  # what is wrong with it is said already
            try:
                jobs.append(job_of(page, mark, recipes, main_cpp))
            except Fault as e:
                report.add(e)
    files = project_files(root)
    whole = args.k is None and not args.pages  # with every page's recipes, whose names are none
    lacking = {}
    tests = None  # the tests ctest lists, where a page names one
    if (whole and os.path.isfile('CONTRIBUTING.md')) or \
            any("-R '" in p.text for p in touched_by(args.k, pages, chosen)):
        tests, lacking = tests_listed(root)
    mode = 'check'
    if args.show:
        mode = 'show'
    elif args.update:
        mode = 'update'
    unset, written = make_and_check(root, pages, jobs, files, mode, args.k is None, report,
                                    lacking)
    if written:  # the rules judge what was written, not what was there before
        read = read_all(paths, pairs, Report(io.StringIO()))  # its faults are said already
        pages = [read[p] for p in paths]
        recipes = read_recipes(homes_of(read), presets_of())
    # The rules between the blocks, on every page, or under -k on each page
    # that a chosen recipe is on; a Korean page with its English one.
    touched = touched_by(args.k, pages, chosen)
    names = project_names(root) + (tests,)
    if whole and tests is not None:
        for fault in contributing_faults(root, tests, recipes):
            report.add(fault)
    for fault in page_faults(touched, read, recipes, pairs, names, files):
        report.add(fault)
    if whole:
        for fault in picture_word_faults(COMMANDS):
            report.add(fault)
    # The values the prose gives of a run, held to the runs made; under -k,
    # only some were.
    learners = [p for p in touched if p.path not in alone] if args.k is None else []
    for page in learners:
        its = [dataclasses.replace(j, page=page, mark=page.marks[j.mark.name]) for j in jobs
               if j.page.path == page.path and j.mark.name in page.marks]
        ran = {j.mark.name for j in its}
        refused = [m.line for m in page.marks.values() if m.name not in ran and
                   (m.name not in recipes or makes(recipes[m.name]))]
        for fault in value_faults(page, its, refused):
            report.add(fault)
    return ending(report, lacking, unset)


def homes_of(read):
    """The pages read that hold recipes."""
    return [read[p] for p in dict.fromkeys(page.home for page in read.values())]


def presets_of():
    """The presets that a recipe's build: may name."""
    with open('CMakePresets.json', encoding='utf-8') as f:
        return {p['name'] for p in json.load(f)['configurePresets'] if not p.get('hidden')}


def touched_by(k, pages, chosen):
    """The pages that the rules judge: all, or under -k those that a chosen
    recipe is on."""
    if k is None:
        return pages
    return [p for p in pages if any(n in p.marks for n in chosen)]


def tests_listed(root):
    """The tests that ctest lists, or None where some preset would not
    configure here, with what could not be checked for want of it."""
    if not os.path.isfile('CMakeLists.txt'):
        return set(), {}  # no build, no tests
    if missing(['cmake']):
        return None, {'the tests that the pages name': ['cmake']}
    tests, failed = listed_tests(root)
    lacking = {f'the tests that the pages name, as the {name} preset does not configure '
               f'here:\n{said}': [f'cmake --preset {name}'] for name, said in failed.items()}
    return (None if failed else tests), lacking


def tell_lacking(report, lacking, unset):
    """Says what could not be checked, for want of a tool or of a set-up step
    in the checkout; under CI, where every tool must be here and the set-up
    steps run first, that is a failure."""
    tools = list(dict.fromkeys(t for ts in lacking.values() for t in ts))
    for what, ts in lacking.items():
        report.say(f'not checked, for want of {", ".join(ts)}: {what}')
    if tools:
        # A tool has a package; a step such as "cmake --preset P" has none.
        packages = ' '.join(dict.fromkeys(PACKAGES.get(t, t) for t in tools if ' ' not in t))
        install = f' (apt-get install {packages})' if packages else ''
        report.say(f'this machine lacks {", ".join(tools)}{install}')
    for what, step in unset.items():
        report.say(f'not checked, for want of a set-up step: {what}, its sh block; run it once '
                   f'in the checkout: {step}')
    if os.environ.get('CI') == 'true':
        if tools:
            report.add(Fault('CI=true', f'every tool of the page check must be here, and '
                             f'{", ".join(tools)} is not'))
        if unset:
            steps = ', '.join(dict.fromkeys(unset.values()))
            report.add(Fault('CI=true', f'the set-up steps must be run before the page check, '
                             f'and {steps} was not'))


def ending(report, lacking, unset=None):
    """The status, with the last word on it."""
    if lacking or unset:
        tell_lacking(report, lacking, unset or {})
    if report:
        report.say(f'{len(report)} of what the pages give or show fail here; --show prints '
                   'what is made')
        return 1
    if lacking or unset:
        report.say('nothing failed, but not all was checked')
        return NOT_CHECKED
    report.say('the pages\' commands run, and show what is made here')
    return 0


def page_copies(root, work, pages, jobs, whole, report):
    """A copy for each pair's sh blocks (under -k, as far as a recipe reads
    them), its pages' one after the other, with each job that reads them
    pointed at its block's run; the tools that keep a page's from running;
    and the set-up steps that the checkout has not done.  The two pages of a
    pair give the same code, comments aside, so each page still runs all it
    builds on."""
    copies, lacking, unset = {}, {}, {}
    for page in pages:
        shs = [b for b in page.blocks if b.lang == 'sh']
        read = [shs.index(j.sh) for j in jobs if j.page is page and j.sh]
        if not shs or not (whole or read):
            continue
        shs = shs if whole else shs[:max(read) + 1]
        tools = missing(dict.fromkeys(t for b in shs for t in tools_of(b.text)))
        if tools:
            lacking[f'{page.path}: its sh blocks, and what they show'] = tools
            continue
        if page.home not in copies:
            copies[page.home] = Copy(root, os.path.join(work, f'pages{len(copies)}'))
        copy = copies[page.home]
        at = []
        for b in shs:
            text, step = b.text, set_up_of(b.text)
            if OWN.search(text):
                text, others = None, [x for x in uncommented(b) if not OWN.match(x.strip())]
                report.say(f'not run: {page.path}:{b.line}, the page check\'s own command, or '
                           'CI\'s, which runs it')
                if others:
                    report.add(Fault(f'{page.path}:{b.line}', 'the page check\'s own command, '
                                     'which is not run here, stands beside others; give it a '
                                     'block of its own', '\n'.join(others)))
            elif step and not os.path.exists(os.path.join(root, step[1])):
                text = None
                unset[f'{page.path}:{b.line}'] = step[0]
            elif step:
                link = os.path.join(*step[1].split('/')[:2])  # build/FOLDER
                if link not in copy.links:
                    copy.links.append(link)
            at.append(copy.add(text, page.path))
            if step and text:
                copy.offline.add(at[-1])
        for job in jobs:
            if job.page is page and job.sh:
                job.copy, job.at = copy, at[shs.index(job.sh)]
    return list(copies.values()), lacking, unset


def make_and_check(root, pages, jobs, files, mode, whole, report, lacking):
    """Makes what the jobs need, side by side, and checks each page with it:
    the set-up steps not done, and whether a page was written.  LACKING holds
    what could not be checked already, and gains what cannot be now."""
    work = os.path.join(root, 'build', 'page-check')
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    copies, more, unset = page_copies(root, work, pages, jobs, whole, report)
    lacking.update(more)
    runnable = []
    for job in jobs:
        if job.sh:
            if job.copy:  # else its page's sh blocks are named already
                runnable.append(job)
        elif missing(job.tools):
            lacking[job.where] = missing(job.tools)
        else:
            runnable.append(job)
    jobs = runnable
    tools = {t: version(t) for t in sorted({j.recipe.tool for j in jobs if j.recipe.tool})}
    if os.environ.get('CI') == 'true' and machine() == QUOTED_ON:
        for job in jobs:
            if other_version(job.recipe, tools):
                r = job.recipe
                report.add(Fault(job.where, f'this machine is the one whose tools the pages '
                                 f'quote ({" ".join(QUOTED_ON)}), and its {r.tool} is '
                                 f'{tools[r.tool]}, not the {r.version} that the page quotes'))
    preload = None  # without g++, nothing that needs it is run
    if os.path.isfile('tests/run32.cpp') and any(j.command for j in jobs) and \
            not missing(['g++']):
        preload = os.path.join(work, 'run32.so')
        subprocess.run(['g++', '-shared', '-fPIC', '-O2', 'tests/run32.cpp', '-o', preload,
                        '-ldl'], check=True)
    # Each change of main.cpp, with its build, once, its commands in the
    # pages' order.
    changed = {}
    for job in jobs:
        if not job.sh and (job.recipe.build or job.command):
            key = (job.text, tuple(job.recipe.build or ()))
            if key not in changed:
                changed[key] = Copy(root, os.path.join(work, f'change{len(changed)}'), job.text,
                                    job.recipe.build, preload=preload)
            job.copy = changed[key]
            if job.command:
                job.at = job.copy.add(job.command)
    copies += changed.values()
    with concurrent.futures.ThreadPoolExecutor(max(2, os.cpu_count() or 2)) as pool:
        pictures = {p.path: pool.submit(picture_faults, p) for p in pages if whole}
        # The sh blocks first, as they take longest; a fault of the check's
        # own stops it here.
        if copies:
            made = history(root, files, os.path.join(work, 'history'))
            list(pool.map(lambda c: c.make(made), copies))
    numbered = {True: [], False: []}  # by line numbers, or by status alone
    written = False
    for page in pages:
        report.say(f'== {page.path}')
        sh_faults(page, copies, whole, report)
        written |= check_page(page, [j for j in jobs if j.page is page], tools, mode, report,
                              numbered)
        if whole:
            for fault in pictures[page.path].result():
                report.add(fault)
    have = ', '.join(f'{t} {v}' for t, v in tools.items())
    for numbers, what in ((True, 'main.cpp\'s line numbers only, as this machine has '
                           f'{have}, not the version the page quotes'),
                          (False, 'nothing but their status, as they name no line of main.cpp '
                           'either')):
        if numbered[numbers]:
            report.say(f'compared by {what}: {"; ".join(numbered[numbers])}')
    return unset, written


def sh_faults(page, copies, whole, report):
    """The page's sh blocks that failed, and what they left behind."""
    for copy in copies:
        ran = [(n, r) for n, ((whose, _), r) in enumerate(zip(copy.commands, copy.ran))
               if whose == page.path]
        shs = [b for b in page.blocks if b.lang == 'sh']
        line = {n: b.line for b, (n, _) in zip(shs, ran)}
        for b, (n, done) in zip(shs, ran):
            if done and done[0] != 0:
                tail = '\n'.join(done[1].rstrip('\n').split('\n')[-20:])
                step = set_up_of(b.text)
                again = f'; run {step[0]} in the checkout, where it sets up again what has ' \
                    'changed' if step else ''
                report.add(Fault(f'{page.path}:{b.line}', f'the sh block ends with status '
                                 f'{done[0]}{again}', tail))
        for n, left in copy.unclean.get(page.path, {}).items() if whole else ():
            report.add(Fault(f'{page.path}:{line[n]}', 'its sh blocks leave git status unclean, '
                             'from this one on; mend them', '\n'.join(left)))


def check_page(page, jobs, tools, mode, report, numbered):
    """Judges each job of the page; under --update, writes the blocks it can,
    and says whether it wrote one."""
    writes = {}  # a block's line -> [(job, its new lines, its verdict)]
    for job in jobs:
        try:
            v = judge(job, tools)
        except Fault as e:
            report.add(e)
            continue
        for fault in v.faults:
            report.add(fault)
        if mode == 'show' and v.what:
            shown_here(job, v, tools, report)
        if v.failed:
            report.add(v.failed)
            if mode == 'update' and job.target:
                report.say(f'not updated: {page.path}:{job.target.line}: its run failed')
            continue
        if v.numbers is not None:
            numbered[v.numbers].append(job.where)
        if v.unlike is None:
            continue
        if mode != 'update':
            report.add(v.unlike)
            continue
        new, why = update(job, v, tools)
        if new is None:
            report.say(f'not updated: {page.path}:{job.target.line}: {why}')
            report.add(v.unlike)
        else:
            writes.setdefault(job.target.line, []).append((job, new, v))
    done = []
    for line, proposed in writes.items():
        if len({tuple(new) for _, (new, _, _), _ in proposed}) > 1:
            for _, _, v in proposed:
                report.add(v.unlike)
            report.add(Fault(f'{page.path}:{line}', 'two recipes that compare this block would '
                             'write it differently; mend it by hand'))
            continue
        job, (new, all_made, dropped), v = proposed[0]
        said = f'updated: {page.path}:{line}, the block that ' + ', '.join(
            j.where for j, _, _ in proposed) + ' compares'
        if job.recipe.how == 'some' and all_made:
            said += ': it holds all that is made; cut it to what the lesson needs, with a ' \
                f'line {GAP} where lines are left out'
        if dropped:
            said += ': nothing made is like these lines of it, which it no longer holds:\n' + \
                '\n'.join(dropped)
        report.say(said)
        done.append((job.target, new))
    if done:
        rewrite(page, done)
    return bool(done)


def shown_here(job, v, tools, report):
    """What --show prints of a recipe: what is made, and how it is compared."""
    r = job.recipe
    head = f'== {job.where}'
    if r.against:
        head += f', against {r.against}'
    report.say(f'{head}: {v.what}')
    if other_version(r, tools):
        report.say(f'(this machine has {r.tool} {tools.get(r.tool)}, the page quotes '
                   f'{r.version}: only line numbers are compared)')
    report.say(v.show)


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv[1:]))
    except Exception:  # a fault of the check's own: never a pass
        traceback.print_exc()
        print('check-pages: the check itself broke (above); nothing was judged')
        sys.exit(2)
