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
    mode.add_argument('--no-run', action='store_true', help='run nothing: judge the pages by '
                      'the rules between the blocks alone, and not what the runs show, as '
                      'when mending prose')
    p.add_argument('-k', metavar='NAME', help='check only the recipes whose names hold NAME, '
                   'on every page, with what they need')
    p.add_argument('pages', nargs='*', metavar='PAGE', help=f'a page ({", ".join(pages)})')
    args = p.parse_args(argv)
    if args.k == '':
        p.error('-k takes a part of a recipe\'s name; without -k, every recipe is checked')
    if args.k is not None and args.no_run:
        p.error('-k chooses recipes to run, and --no-run runs none')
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
    """The check, step by step: read the pages and their recipes; plan the
    jobs and the copies of the project they run in; run them; judge each
    job by what it made; under --update, write what it can; then judge the
    pages, as they now stand, by the rules between the blocks.  A fault
    stops only what depends on it, so that one run says all that is
    wrong."""
    lacking = missing(['pandoc', 'git'])
    if lacking:
        return ending(report, {'the pages': lacking})
    paths = list(dict.fromkeys(args.pages or [p for pair in pairs for p in pair]))
    try:
        read = read_all(paths, pairs, report)
    except Fault as e:
        report.add(e)
        return 1
    recipes = read_recipes(homes_of(read), presets_of())
    chosen = choose(args.k, recipes)
    if not enough_chosen(args.k, chosen, recipes, read, pairs, report):
        return 1
    pages = [read[p] for p in paths]
    tests, lacking = None, {}  # the tests ctest lists, where a page names one
    if (whole(args) and os.path.isfile('CONTRIBUTING.md')) or \
            any("-R '" in p.text for p in touched_by(args.k, pages, chosen)):
        tests, lacking = tests_listed(root)
    files = project_files(root)
    jobs = jobs_of(pages, recipes, chosen, report)
    if args.no_run:
        judge_rules(root, files, pages, read, recipes, pairs, args, chosen, jobs, tests, report)
        return ending(report, lacking, ran=False)
    plan = plan_of(root, jobs, pages, args.k is None, report)
    plan.lacking.update(lacking)
    run(root, files, plan)
    mode = 'show' if args.show else 'update' if args.update else 'check'
    writes = judge_runs(pages, plan, mode, report)
    if write(writes, report):
        # The rules judge what was written, not what was there before; what
        # is wrong with the pages as read is said already.
        read = read_all(paths, pairs, Report(io.StringIO()))
        recipes = read_recipes(homes_of(read), presets_of())
        pages = [read[p] for p in paths]
    judge_rules(root, files, pages, read, recipes, pairs, args, chosen, plan.jobs, tests,
                report)
    return ending(report, plan.lacking, plan.unset)


def enough_chosen(k, chosen, recipes, read, pairs, report):
    """Whether the recipes chosen make something to check; a page that holds
    recipes and has none is a fault, but the rest is still judged."""
    where = ', '.join(p.path for p in homes_of(read))
    alone = [p for pair in pairs if len(pair) == 1 for p in pair]
    if not chosen:
        if k:
            report.add(Fault(where, f'no recipe\'s name holds {k}'))
            return False
        if any(p.path not in alone for p in homes_of(read)):
            report.add(Fault(where, 'no recipe'))
    elif not any(makes(recipes[n]) for n in chosen):
        report.add(Fault(where, f'-k {k} chooses {", ".join(chosen)}, which run nothing, '
                         'and no recipe uses them: nothing would be checked'))
        return False
    for n in dict.fromkeys(n for c in chosen for n in needs(c, recipes)):
        for fault in recipes[n].faults:
            report.add(fault)
    return True


def jobs_of(pages, recipes, chosen, report):
    """What the chosen recipes make on the pages, each block they use
    checked; a job that cannot be read is a fault."""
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
    return jobs


@dataclasses.dataclass
class Plan:
    """What is to be made: the jobs, the copies of the project they run in,
    and where each page's sh blocks run; with what cannot be checked here,
    for want of a tool or of a set-up step."""
    work: str  # the folder the copies are made in
    every: bool  # whether every sh block runs, or only as far as a recipe reads them
    jobs: list = dataclasses.field(default_factory=list)  # every job of the pages
    runnable: list = dataclasses.field(default_factory=list)  # those that can run here
    copies: list = dataclasses.field(default_factory=list)
    shs: dict = dataclasses.field(default_factory=dict)  # a page's path -> [(sh block, copy, at)]
    tools: dict = dataclasses.field(default_factory=dict)  # a recipe's tool -> its version here
    lacking: dict = dataclasses.field(default_factory=dict)  # what is not checked -> its wants
    unset: dict = dataclasses.field(default_factory=dict)  # an sh block -> its set-up step
    preload: str = None  # what runs a 32-bit program here, to be built


def plan_of(root, jobs, pages, every, report):
    """The JOBS, each given the copy it runs in: the pages' own copy for a
    job that reads an sh block, else one for each change of main.cpp and its
    build, which runs their commands in the pages' order.  EVERY: all
    recipes are chosen, so every sh block is run."""
    plan = Plan(os.path.join(root, 'build', 'page-check'), every, jobs)
    plan_sh_blocks(root, plan, pages, report)
    for job in plan.jobs:
        if job.sh:
            if job.copy:  # else its page's sh blocks are named already
                plan.runnable.append(job)
        elif missing(job.tools):
            plan.lacking[job.where] = missing(job.tools)
        else:
            plan.runnable.append(job)
    plan.tools = {t: version(t) for t in sorted({j.recipe.tool for j in plan.runnable
                                                 if j.recipe.tool})}
    if os.environ.get('CI') == 'true' and machine() == QUOTED_ON:
        for job in plan.runnable:
            if other_version(job.recipe, plan.tools):
                r = job.recipe
                report.add(Fault(job.where, f'this machine is the one whose tools the pages '
                                 f'quote ({" ".join(QUOTED_ON)}), and its {r.tool} is '
                                 f'{plan.tools[r.tool]}, not the {r.version} that the page '
                                 'quotes'))
    changes = [j for j in plan.runnable if not j.sh and (j.recipe.build or j.command)]
    if os.path.isfile('tests/run32.cpp') and any(j.command for j in changes) and \
            not missing(['g++']):  # without g++, nothing that needs it is run
        plan.preload = os.path.join(plan.work, 'run32.so')
    changed = {}
    for job in changes:
        key = (job.text, tuple(job.recipe.build or ()))
        if key not in changed:
            changed[key] = Copy(root, os.path.join(plan.work, f'change{len(changed)}'), job.text,
                                job.recipe.build, preload=plan.preload)
        job.copy = changed[key]
        if job.command:
            job.at = job.copy.add(job.command)
    plan.copies += changed.values()
    return plan


def plan_sh_blocks(root, plan, pages, report):
    """A copy for each pair's sh blocks (or as far as a recipe reads them),
    its pages' one after the other, with each job that reads them pointed at
    its block's run.  The two pages of a pair give the same code, comments
    aside, so each page still runs all it builds on."""
    copies = {}
    for page in pages:
        shs = [b for b in page.blocks if b.lang == 'sh']
        read = [shs.index(j.sh) for j in plan.jobs if j.page is page and j.sh]
        if not shs or not (plan.every or read):
            continue
        shs = shs if plan.every else shs[:max(read) + 1]
        tools = missing(dict.fromkeys(t for b in shs for t in tools_of(b.text)))
        if tools:
            plan.lacking[f'{page.path}: its sh blocks, and what they show'] = tools
            continue
        if page.home not in copies:
            copies[page.home] = Copy(root, os.path.join(plan.work, f'pages{len(copies)}'),
                                     clean=plan.every)
        copy = copies[page.home]
        plan.shs[page.path] = []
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
                plan.unset[f'{page.path}:{b.line}'] = step[0]
            elif step:
                link = os.path.join(*step[1].split('/')[:2])  # build/FOLDER
                if link not in copy.links:
                    copy.links.append(link)
            at = copy.add(text, page.path)
            if step and text:
                copy.offline.add(at)
            plan.shs[page.path].append((b, copy, at))
            for job in plan.jobs:
                if job.page is page and job.sh is b:
                    job.copy, job.at = copy, at
    plan.copies += copies.values()


def run(root, files, plan):
    """Makes every copy, side by side, from one history of the project's
    files as they stand, and runs its commands."""
    shutil.rmtree(plan.work, ignore_errors=True)
    os.makedirs(plan.work)
    if not plan.copies:
        return
    if plan.preload:
        subprocess.run(['g++', '-shared', '-fPIC', '-O2', 'tests/run32.cpp', '-o', plan.preload,
                        '-ldl'], check=True)
    made = history(root, files, os.path.join(plan.work, 'history'))
    with concurrent.futures.ThreadPoolExecutor(max(2, os.cpu_count() or 2)) as pool:
        list(pool.map(lambda c: c.make(made), plan.copies))  # a fault of the check's own stops it


def judge_runs(pages, plan, mode, report):
    """Each page's sh blocks that failed, and each job judged by what it
    made; what --update would write, as [(a page, {a block's line: what
    each job would write})]."""
    numbered = {True: [], False: []}  # by line numbers, or by status alone
    writes = []
    for page in pages:
        report.say(f'== {page.path}')
        sh_faults(page, plan, report)
        blocks = {}
        for job in (j for j in plan.runnable if j.page is page):
            new = judged(job, plan.tools, mode, report, numbered)
            if new:
                blocks.setdefault(job.target.line, []).append(new)
        if blocks:
            writes.append((page, blocks))
    have = ', '.join(f'{t} {v}' for t, v in plan.tools.items())
    for numbers, what in ((True, 'main.cpp\'s line numbers only, as this machine has '
                           f'{have}, not the version the page quotes'),
                          (False, 'nothing but their status, as they name no line of main.cpp '
                           'either')):
        if numbered[numbers]:
            report.say(f'compared by {what}: {"; ".join(numbered[numbers])}')
    return writes


def sh_faults(page, plan, report):
    """The page's sh blocks that failed, and what they left behind."""
    for b, copy, at in plan.shs.get(page.path, ()):
        done = copy.ran[at]
        if done and done[0] != 0:
            tail = '\n'.join(done[1].rstrip('\n').split('\n')[-20:])
            step = set_up_of(b.text)
            again = f'; run {step[0]} in the checkout, where it sets up again what has ' \
                'changed' if step else ''
            report.add(Fault(f'{page.path}:{b.line}', f'the sh block ends with status '
                             f'{done[0]}{again}', tail))
        left = copy.unclean.get(page.path, {}).get(at)
        if left:
            report.add(Fault(f'{page.path}:{b.line}', 'its sh blocks leave git status unclean, '
                             'from this one on; mend them', '\n'.join(left)))


def judged(job, tools, mode, report, numbered):
    """Judges one job, saying its faults; under --update, what it would write
    of its block, as (the job, the block's new lines, the verdict)."""
    try:
        v = judge(job, tools)
    except Fault as e:
        report.add(e)
        return None
    for fault in v.faults:
        report.add(fault)
    if mode == 'show' and v.what:
        shown_here(job, v, tools, report)
    if v.failed:
        report.add(v.failed)
        if mode == 'update' and job.target:
            report.say(f'not updated: {job.page.path}:{job.target.line}: its run failed')
        return None
    if v.numbers is not None:
        numbered[v.numbers].append(job.where)
    if v.unlike is None:
        return None
    if mode != 'update':
        report.add(v.unlike)
        return None
    new, why = update(job, v, tools)
    if new is None:
        report.say(f'not updated: {job.page.path}:{job.target.line}: {why}')
        report.add(v.unlike)
        return None
    return job, new, v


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


def write(writes, report):
    """Writes each block that the jobs agree on, says what it wrote, and
    whether it wrote any."""
    written = False
    for page, blocks in writes:
        done = []
        for line, proposed in blocks.items():
            if len({tuple(new) for _, (new, _, _), _ in proposed}) > 1:
                for _, _, v in proposed:
                    report.add(v.unlike)
                report.add(Fault(f'{page.path}:{line}', 'two recipes that compare this block '
                                 'would write it differently; mend it by hand'))
                continue
            job, (new, all_made, dropped), v = proposed[0]
            said = f'updated: {page.path}:{line}, the block that ' + ', '.join(
                j.where for j, _, _ in proposed) + ' compares'
            if job.recipe.how == 'some' and all_made:
                said += ': it holds all that is made; cut it to what the lesson needs, with a ' \
                    f'line {GAP} where lines are left out'
            if dropped:
                said += ': nothing made is like these lines of it, which it no longer holds:\n' \
                    + '\n'.join(dropped)
            report.say(said)
            done.append((job.target, new))
        if done:
            rewrite(page, done)
            written = True
    return written


def judge_rules(root, files, pages, read, recipes, pairs, args, chosen, jobs, tests, report):
    """The rules between the blocks, on every page, or under -k on each page
    that a chosen recipe is on, a Korean page with its English one; then the
    values the learners' prose gives of a run, held to the runs made (under
    -k, only some were, and under --no-run none)."""
    k = args.k
    touched = touched_by(k, pages, chosen)
    names = project_names(root) + (tests,)
    if whole(args) and tests is not None:
        for fault in contributing_faults(root, tests, recipes):
            report.add(fault)
    for fault in page_faults(touched, read, recipes, pairs, names, files):
        report.add(fault)
    if k is None:
        with concurrent.futures.ThreadPoolExecutor(max(2, os.cpu_count() or 2)) as pool:
            for faults in pool.map(picture_faults, touched):
                for fault in faults:
                    report.add(fault)
    if whole(args):
        for fault in picture_word_faults(COMMANDS):
            report.add(fault)
    alone = [p for pair in pairs if len(pair) == 1 for p in pair]
    for page in touched if k is None and not args.no_run else ():
        if page.path in alone:
            continue
        its = [dataclasses.replace(j, page=page, mark=page.marks[j.mark.name])
               for j in jobs if j.page.path == page.path and j.mark.name in page.marks]
        ran = {j.mark.name for j in its}
        refused = [m.line for m in page.marks.values() if m.name not in ran and
                   (m.name not in recipes or makes(recipes[m.name]))]
        for fault in value_faults(page, its, refused):
            report.add(fault)


def whole(args):
    """Whether every page is checked, with every recipe."""
    return args.k is None and not args.pages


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


def ending(report, lacking, unset=None, ran=True):
    """The status, with the last word on it; RAN: the pages' commands were
    run, not only the rules judged."""
    if lacking or unset:
        tell_lacking(report, lacking, unset or {})
    if report:
        report.say(f'{len(report)} of what the pages give or show fail here; --show prints '
                   'what is made')
        return 1
    if lacking or unset:
        report.say('nothing failed, but not all was checked')
        return NOT_CHECKED
    if ran:
        report.say('the pages\' commands run, and show what is made here')
    else:
        report.say('the pages hold to the rules between the blocks; nothing was run, so what '
                   'the runs show was not judged')
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv[1:]))
    except Exception:  # a fault of the check's own: never a pass
        traceback.print_exc()
        print('check-pages: the check itself broke (above); nothing was judged')
        sys.exit(2)
