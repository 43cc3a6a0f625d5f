#!/bin/bash
# Runs every command that the learners' pages give, and checks what they show
# of the program against what it does:
#
#     bash tests/check-pages.sh [--show] [PAGE...]
#
# PAGE is README.md and README.ko.md unless named.  Each page's sh blocks run
# in order in a fresh copy of the project, and must succeed and leave git
# status clean.  Each block, table or quotation of the program stands after a
# recipe, an HTML comment that the rendered page hides, which says how to make
# it here and how to compare it, one key a line:
#
#     <!-- check: NAME
#     diff:
#     -    a line of main.cpp
#     +    what it becomes
#     build: PRESET [ARG...]
#     run: COMMAND
#     compare: HOW [TOOL VERSION]
#     -->
#
#   diff:      the change to main.cpp, in the lines that follow, as in a
#              unified diff; @@ between runs of lines that stand apart in
#              main.cpp.  diff: OTHER takes the change of the recipe OTHER
#              (or the diff block after it).  Several diffs add up.
#   build:     cmake --preset PRESET ARG..., then its build, in the changed
#              project.  Without run:, what is made is the compiler's words.
#   run:       a command, run there as bash -o pipefail runs it (a line that
#              ends in \ goes on on the next); what it prints on both
#              streams is what is made.  run: block [NAME] runs the page's
#              block NAME, or the one after the recipe.
#   sh:        instead, what the page's sh block NAME printed in its run.
#   status:    the exit status, N or fails; 0 unless said.
#   addresses: equal or differ: the program's two address lines.
#   leak:      reported or none: LeakSanitizer's report.
#   contains:  a regular expression that a line made matches.
#   against:   compare with the block after the recipe NAME instead.
#   compare:   HOW is same; some (the block shows some of the lines made, in
#              order); alike (some, but for the columns after main.cpp's line
#              numbers); part (what is made is some of the block's lines);
#              quoted (each line made stands in backquotes in the paragraph
#              after the recipe); or table (the first cell of each row of the
#              table after the recipe begins a line made, in order).
#              Addresses and process ids are masked.  Where this machine's
#              TOOL (g++, clang++ or gdb) is not of the VERSION the page
#              quotes, only main.cpp's line numbers are compared.
#
# A one-line <!-- check: NAME --> only names the block after it.  A cpp
# block after a recipe with a diff shows lines that the diff adds.  A bash
# block, what a learner types on their own machine, is run by its recipe,
# which each one needs; a 32-bit program it starts runs under qemu-i386 where
# the machine cannot run it (tests/run32.cpp).  Every page holds the same
# recipes, in the same order, so that the pages cannot drift apart; a variant
# that several recipes use is made once, and variants are made side by side.
# With --show, it prints what it made for each compared block, to paste into
# a page.  It also checks that pandoc, with which a teacher turns a page into
# a handout, shows each picture as a picture, and that the numbers a
# picture's text gives are ones the picture shows.
#
# It runs on Linux and needs cmake, g++ with 32-bit support, clang++, gdb,
# pandoc, iconv and qemu-user; without one it skips everything, and fails
# under CI=true.  What it makes goes to build/page-check.
set -uo pipefail
cd "$(dirname "$0")/.."
# The pages show what a UTF-8 terminal shows (g++'s quotation marks among
# it), and the tools must read a folder's Hangul in any locale.
export LC_ALL=C.UTF-8
# Builds made here say the compiler's words between make's lines alone.
export CMAKE_GENERATOR="Unix Makefiles"
top=$PWD
work=$top/build/page-check

show=false
if [ "${1:-}" = --show ]; then
    show=true
    shift
fi
pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=(README.md README.ko.md)

fail() { $show || printf 'FAIL: %s\n' "$*"; }
# detail TEXT...: what a failure shows beside its FAIL line.
detail() { $show || printf '%s\n' "$@"; }
# note TEXT...: what the check says on its way, but under --show.
note() { $show || echo "$@"; }

need=()
for tool in cmake g++ clang++ gdb pandoc iconv qemu-i386 git; do
    command -v $tool >/dev/null 2>&1 || need+=("$tool")
done
if [ ${#need[@]} -gt 0 ]; then
    echo "the page check needs ${need[*]} (apt-get install cmake g++-multilib clang gdb" \
        "pandoc qemu-user git)"
    [ "${CI:-}" = true ] && exit 1
    echo "skipped: the page check"
    exit 0
fi
major() { "$@" 2>/dev/null | head -n 1 | grep -o '[0-9][0-9]*\.[0-9.]*' | tail -n 1 | cut -d. -f1; }
declare -A version=([g++]=$(major g++ --version) [clang++]=$(major clang++ --version)
    [gdb]=$(major gdb --version))

rm -rf "$work"
mkdir -p "$work"
g++ -shared -fPIC -O2 tests/run32.cpp -o "$work/run32.so" -ldl || exit 1

# copy_project DIR: the project as a fresh clone holds it (what git tracks,
# or, outside a git work tree, all but build/), in the new folder DIR.
copy_project() {
    mkdir -p "$1"
    if [ "$(git rev-parse --show-toplevel 2>/dev/null)" -ef . ]; then
        git ls-files -z --cached --others --exclude-standard |
            tar --null --ignore-failed-read -T - -cf - | tar -xf - -C "$1"
    else
        find . -mindepth 1 -maxdepth 1 ! -name build ! -name .git -exec cp -r {} "$1/" \;
    fi
}

# --- Reading the pages ------------------------------------------------------

# read_page PAGE DIR writes, for each recipe NAME, in order: DIR/names;
# DIR/recipe/NAME, its lines; DIR/block/NAME and DIR/lang/NAME, the fenced
# block after it, without its fences and the indent of a list item, or
# DIR/para/NAME, the paragraph after it; DIR/line/NAME, its line; and where
# recipes stand together before one block, DIR/variant/NAME, the first one's
# name.  Each sh block goes to DIR/sh/N, with its recipe's name in
# DIR/sh/N.name; a bash block that no recipe names, to DIR/unrun.
read_page() {
    mkdir -p "$2"/{recipe,block,lang,para,line,sh,variant}
    : >"$2/names"
    : >"$2/unrun"
    awk -v d="$2" '
        function dedent(s, n) {
            match(s, /^ */)
            return substr(s, 1 + (RLENGTH < n ? RLENGTH : n))
        }
        function start(name) {
            if (name in seen) print FNR ": a second recipe named " name >(d "/errors")
            seen[name] = 1
            pending[++np] = name
            print name >>(d "/names")
            print FNR >(d "/line/" name)
            printf "" >(d "/recipe/" name)
        }
        fence && /^ *```[ \t]*$/ { fence = 0; nb = 0; next }
        fence {
            for (i = 1; i <= nb; i++) print dedent($0, indent) >(into[i])
            next
        }
        recipe && /^ *--> *$/ { recipe = 0; next }
        recipe { print dedent($0, indent) >(d "/recipe/" pending[np]); next }
        /^ *<!-- check: [A-Za-z0-9._-]+ *-->$/ {
            para = 0; start($3); next
        }
        /^ *<!-- check: [A-Za-z0-9._-]+ *$/ {
            para = 0; start($3); recipe = 1; match($0, /^ */); indent = RLENGTH; next
        }
        /^ *```/ {
            para = 0; fence = 1; match($0, /^ */); indent = RLENGTH
            lang = substr($0, indent + 4); sub(/[ \t]+$/, "", lang)
            nb = 0
            for (i = 1; i <= np; i++) {
                into[++nb] = d "/block/" pending[i]
                printf "" >into[nb]
                print lang >(d "/lang/" pending[i])
                if (i > 1) print pending[1] >(d "/variant/" pending[i])
            }
            if (lang == "sh") {
                into[++nb] = sprintf("%s/sh/%03d", d, ++nsh)
                printf "" >into[nb]
                if (np) print pending[np] >(into[nb] ".name")
                print FNR >(into[nb] ".line")
            }
            if (lang == "bash" && !np) print FNR >>(d "/unrun")
            np = 0
            next
        }
        /^[ \t]*$/ { para = 0; next }
        np {
            para = 1
            for (i = 1; i <= np; i++) target[i] = d "/para/" pending[i]
            nt = np
            np = 0
        }
        para { for (i = 1; i <= nt; i++) print >>(target[i]) }
        END { if (recipe || fence) print "the page ends inside a recipe or a block" >(d "/errors") }
    ' "$1"
}

declare -A key=()  # [DIR|NAME|KEY] = value; diff entries are kept in order
declare -A lang=() # [DIR|NAME] = the language of the block after the recipe
# parse_recipes DIR splits each recipe into its keys.
parse_recipes() {
    local d=$1 name line k v nd
    while IFS= read -r name; do
        [ ! -e "$d/lang/$name" ] || lang[$d|$name]=$(<"$d/lang/$name")
        nd=0
        k=""
        while IFS= read -r line || [ -n "$line" ]; do
            if [ "$k" = run ] && [[ ${key[$d|$name|run]} == *\\ ]]; then
                key[$d|$name|run]+=$'\n'$line
                continue
            fi
            if [ "$k" = diff ] && [[ $line =~ ^([-+\ ]|@@) ]]; then
                key[$d|$name|diff.$nd]+=$line$'\n'
                continue
            fi
            if [[ ! $line =~ ^([a-z]+):\ *(.*)$ ]]; then
                echo "$(<"$d/line/$name"): recipe $name: cannot read \"$line\"" >>"$d/errors"
                k=""
                continue
            fi
            k=${BASH_REMATCH[1]} v=${BASH_REMATCH[2]}
            case $k in
            diff)
                nd=$((nd + 1))
                key[$d|$name|diff.$nd]=""
                [ -z "$v" ] || key[$d|$name|diff.$nd]="=$v"
                key[$d|$name|diffs]=$nd
                ;;
            build | run | sh | status | compare | against | addresses | leak)
                key[$d|$name|$k]=$v ;;
            contains) key[$d|$name|contains]+=$v$'\n' ;;
            *) echo "$(<"$d/line/$name"): recipe $name: no key $k" >>"$d/errors" ;;
            esac
        done <"$d/recipe/$name"
    done <"$d/names"
}

# change DIR NAME adds to CHANGE the change of recipe NAME to main.cpp, its
# runs of lines separated by @@, each diff after a line "@@ RECIPE" that
# names the recipe it is from; it fails where NAME or a recipe it names is
# not on the page.  (Here and below, bash's own words spare a process each.)
change() {
    local d=$1 name=$2 i n=${key[$1|$2|diffs]:-0} entry
    # A recipe that names itself, through others or not, names no change.
    [ -e "$d/recipe/$name" ] && [ ${#FUNCNAME[@]} -lt 20 ] || return 1
    if [ "$n" = 0 ] && [ "${lang[$d|$name]-}" = diff ]; then
        CHANGE+="@@ $name"$'\n'$(<"$d/block/$name")$'\n@@\n'
    fi
    for ((i = 1; i <= n; i++)); do
        entry=${key[$d|$name|diff.$i]}
        if [[ $entry == =* ]]; then
            change "$d" "${entry#=}" || return 1
        else
            CHANGE+="@@ $name"$'\n'$entry$'@@\n'
        fi
    done
}

# command_of DIR NAME sets RUN to the command that recipe NAME runs: its run:,
# the block it names, or, before a bash block, that block.
command_of() {
    local d=$1 name=$2 block
    RUN=${key[$d|$name|run]-}
    [ -n "${key[$d|$name|run]+x}" ] || [ "${lang[$d|$name]-}" != bash ] || RUN=block
    case $RUN in
    block) block=$name ;;
    "block "*) block=${RUN#block } ;;
    *) return ;;
    esac
    RUN=""
    [ ! -e "$d/block/$block" ] || RUN=$(<"$d/block/$block")
}

# --- Making ---------------------------------------------------------------

# apply FILE: the change on stdin; each run of lines must stand together in
# FILE, whole lines.  Where one does not, it prints the recipe it is from,
# then the run.
apply() {
    local line old="" new="" run="" from="" text
    text=$'\n'$(<"$1")$'\n'
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in
        @@*)
            if [ -n "$old$new" ]; then
                if [[ $text != *$'\n'"$old"* ]]; then
                    printf '%s\n%s' "$from" "$run"
                    return 1
                fi
                text=${text/$'\n'"$old"/$'\n'"$new"}
            fi
            [ "$line" = @@ ] || from=${line#@@ }
            old="" new="" run="" ;;
        -*) old+=${line:1}$'\n' ;;
        +*) new+=${line:1}$'\n' ;;
        *) old+=${line:1}$'\n' new+=${line:1}$'\n' ;;
        esac
        [[ $line == @@* ]] || run+=$line$'\n'
    done
    text=${text#$'\n'}
    printf '%s' "$text" >"$1"
}

# make_variant DIR: the project with DIR/change applied, built as DIR/build
# says, and each command DIR/run.* run there, each into .out and .status.
make_variant() {
    local dir=$1 preset args run
    copy_project "$dir/project"
    apply "$dir/project/main.cpp" <"$dir/change" >"$dir/unapplied" || return
    if [ -s "$dir/build" ]; then
        read -r preset args <"$dir/build"
        (
            cd "$dir/project" || exit
            # shellcheck disable=SC2086 # the recipe's arguments, split as a shell splits them
            cmake --preset "$preset" -DBUILD_TESTING=OFF $args >"$dir/configure" 2>&1 ||
                { cat "$dir/configure"; exit 1; }
            cmake --build --preset "$preset" 2>&1
        ) >"$dir/said"
        echo $? >"$dir/built"
    fi
    for run in "$dir"/run.*; do
        [ -e "$run" ] || continue
        [ ! -s "$dir/build" ] || [ "$(<"$dir/built")" = 0 ] || continue
        (cd "$dir/project" && LD_PRELOAD=run32.so LD_LIBRARY_PATH=$work bash -o pipefail "$run") \
            >"$run.out" 2>&1 </dev/null
        echo $? >"$run.status"
    done
}

# run_sh_blocks DIR: the page's sh blocks, in order, in a fresh copy.
run_sh_blocks() {
    local copy=$1/copy block
    copy_project "$copy"
    (cd "$copy" && git init -q && git add -A &&
        git -c user.name=check -c user.email=check@localhost commit -qm page) || return
    for block in "$1"/sh/[0-9][0-9][0-9]; do
        (cd "$copy" && bash -euo pipefail "$block") >"$block.out" 2>&1 </dev/null
        echo $? >"$block.status"
    done
    git -C "$copy" status --porcelain >"$1/unclean"
}

# Each page's recipes, and what they make: a variant for each change and
# build, and in it a run for each command, each made once for all pages.
declare -A variant_of=() # [DIR|NAME] = the variant's folder, or its run's file
declare -A made_in=()    # [change, build (and command)] = the same
pagedir=()
n=0
for page in "${pages[@]}"; do
    n=$((n + 1))
    d=$work/page$n
    pagedir[$n]=$d
    read_page "$page" "$d"
    parse_recipes "$d"
    while IFS= read -r name; do
        [ -n "${key[$d|$name|build]-}${key[$d|$name|run]-}" ] ||
            [ "${lang[$d|$name]-}" = bash ] || continue
        CHANGE=""
        if ! change "$d" "$name"; then
            echo "$(<"$d/line/$name"): recipe $name names a change that is not on the page" \
                >>"$d/errors"
            continue
        fi
        build=${key[$d|$name|build]-}
        k=$CHANGE$'\x1f'$build
        if [ -z "${made_in[$k]-}" ]; then
            v=$work/v${#made_in[@]}
            made_in[$k]=$v
            mkdir -p "$v"
            printf '%s' "$CHANGE" >"$v/change"
            printf '%s' "$build" >"$v/build"
        fi
        variant_of[$d|$name]=${made_in[$k]}
        command_of "$d" "$name"
        if [ -n "$RUN" ]; then
            if [ -z "${made_in[$k$'\x1f'$RUN]-}" ]; then
                made_in[$k$'\x1f'$RUN]=${made_in[$k]}/run.${#made_in[@]}
                printf '%s\n' "$RUN" >"${made_in[$k$'\x1f'$RUN]}"
            fi
            variant_of[$d|$name]=${made_in[$k$'\x1f'$RUN]}
        fi
    done <"$d/names"
done

# Side by side, as many as the machine has processors: the pages' sh blocks
# first, as they take longest, then the variants, and what pandoc shows.
slots=$(nproc 2>/dev/null || echo 2)
[ "$slots" -ge 2 ] || slots=2
start() {
    while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do
        wait -n
    done
    "$@" &
}
# pictures PAGE DIR: how many pictures the page has, and how many pandoc
# shows as pictures, for each dialect (older readers take a bracket in a
# picture's text for the start of a link, and show the picture as text);
# and, for each picture, the numbers its text on the page gives that the
# picture does not show, as the program's values are drawn from its
# transcript.
pictures() {
    local dialect picture text file
    grep -o '!\[' "$1" | wc -l >"$2/pictures"
    for dialect in gfm markdown; do
        pandoc -f $dialect -t html "$1" | grep -o '<img ' | wc -l >"$2/pictures.$dialect"
    done
    : >"$2/pictures.numbers"
    grep -oE '!\[([^]\\]|\\.)*\]\([^)]*\.svg\)' "$1" | while IFS= read -r picture; do
        text=${picture%](*}
        file=${picture##*](}
        file=${file%)}
        comm -23 <(grep -oE '[0-9]+' <<<"$text" | sort -u) \
            <(sed 's/<[^>]*>/ /g' "$file" | grep -oE '[0-9]+' | sort -u) |
            sed "s|^|$file |" >>"$2/pictures.numbers"
    done
}
for d in "${pagedir[@]}"; do
    start run_sh_blocks "$d"
done
for v in "$work"/v*/; do
    start make_variant "${v%/}"
done
n=0
for page in "${pages[@]}"; do
    n=$((n + 1))
    start pictures "$page" "${pagedir[$n]}"
done
wait

# --- Comparing --------------------------------------------------------------

# What varies from run to run and machine to machine: addresses (the
# program's own, in brackets at a line's end), and process ids.
mask() {
    sed -E -e 's/0x[0-9a-f]+/0x…/g' -e 's/  \[[0-9a-f]+\]$/  […]/' -e 's/==[0-9]+==/==…==/g' \
        -e 's/process [0-9]+/process …/'
}
# The main.cpp lines that a transcript names, one a line.
line_numbers() {
    grep -oE 'main\.cpp:[0-9]+|line [0-9]+|^[0-9]+'$'\t' | grep -oE '[0-9]+' || true
}
# made FILE DIR sets MADE to what FILE holds, as the pages show it: without
# the lines of a build's own around the compiler's words, and with the
# folder DIR left out of paths.
made() {
    MADE=$(<"$1")
    if [[ $MADE =~ (^|$'\n')(\[\ *[0-9]+%\]\ |g?make(\[[0-9]+\])?:\ ) ]]; then
        MADE=$(grep -vE '^\[ *[0-9]+%\] |^g?make(\[[0-9]+\])?: ' "$1")
    fi
    MADE=${MADE//"$2/"/}
}
addresses() { grep -oE '  \[[0-9a-f]+\]$' | tr -d ' []'; }
# in_order WANT GOT: the lines of GOT that WANT shows, in order; a line that
# GOT lacks then shows as the difference.
in_order() {
    awk 'NR == FNR { want[++n] = $0; next } i < n && $0 == want[i + 1] { print; i++ }' \
        <(printf '%s\n' "$1") <(printf '%s\n' "$2")
}

# check PAGE DIR NAME: one recipe's checks.
declare -A told=() # [RECIPE] = 1 once the page has said that its diff does not apply
check() {
    local page=$1 d=$2 name=$3 where what status want got how tool quoted
    local block=$d/block/$name
    where="$page, block $name (line $(<"$d/line/$name"))"
    [ ! -e "$d/variant/$name" ] ||
        where="$page, block $(<"$d/variant/$name"), variant $name (line $(<"$d/line/$name"))"

    # A cpp block shows lines that its recipe's diff adds.
    if [ "${lang[$d|$name]-}" = cpp ] && [ -n "${key[$d|$name|diffs]-}" ]; then
        local added line
        CHANGE=""
        change "$d" "$name"
        added=$(sed -n -E 's/^\+[[:space:]]*|[[:space:]]+$//gp' <<<"$CHANGE")
        while IFS= read -r line; do
            line=${line#"${line%%[![:space:]]*}"}
            line=${line%"${line##*[![:space:]]}"}
            [[ -z $line || $'\n'$added$'\n' == *$'\n'"$line"$'\n'* ]] ||
                { fail "$where: the page shows a line that its recipe's diff does not add;" \
                    "mend the block or the recipe's diff"; detail "$line"; }
        done <"$block"
    fi

    # What the recipe makes, and with what status.
    if [ -n "${key[$d|$name|sh]-}" ]; then
        local s="" f
        for f in "$d"/sh/*.name; do
            [ -e "$f" ] && [ "$(<"$f")" = "${key[$d|$name|sh]}" ] && s=${f%.name} && break
        done
        if [ -z "$s" ]; then
            fail "$where: its recipe's sh: names no sh block of the page; mend the recipe"
            return
        fi
        status=$(<"$s.status")
        if [ "$status" != 0 ]; then
            note "not checked: $where: the sh block ${key[$d|$name|sh]} failed"
            return
        fi
        made "$s.out" "$d/copy"
        what="the page's own run of its sh blocks"
    elif [ -n "${variant_of[$d|$name]-}" ]; then
        local r=${variant_of[$d|$name]} v
        v=${r%/run.*}
        what=main.cpp
        [ -z "${key[$d|$name|diffs]-}" ] || what+=" with the recipe's diff"
        [ -z "${key[$d|$name|build]-}" ] || what+=", built with --preset ${key[$d|$name|build]}"
        if [[ $r == */run.* ]]; then
            case ${key[$d|$name|run]-block} in
            block) what+=", with its block run" ;;
            "block "*) what+=", with block ${key[$d|$name|run]#block } run" ;;
            *) what+=", run as the recipe says" ;;
            esac
        fi
        if [ -s "$v/unapplied" ]; then
            local from run line
            { read -r from; run=$(cat); } <"$v/unapplied"
            if [ -n "${told[$from]-}" ]; then
                note "not checked: $where: the diff of $from does not apply"
                return
            fi
            told[$from]=1
            fail "$page, the diff of $from (line $(<"$d/line/$from")): main.cpp does not hold" \
                "these lines together; mend the diff (in each page), or main.cpp"
            detail "$run"
            # The first line that main.cpp lacks, and where it holds its like.
            while IFS= read -r line; do
                [[ $line == [-\ ]* ]] && ! grep -qxF -e "${line:1}" main.cpp || continue
                detail "main.cpp has no line \"${line:1}\"; these hold its words:"
                line=$(sed -E 's/^[[:space:]]+|[[:space:]]+$//g' <<<"${line:1}")
                detail "$(grep -nF -e "$line" main.cpp | sed 's/^/main.cpp:/')"
                break
            done <<<"$run"
            return
        fi
        if [ -s "$v/build" ]; then
            status=$(<"$v/built")
            made "$v/said" "$v/project"
            if [[ $r == */run.* ]] && [ "$status" != 0 ]; then
                fail "$where: $what does not build; mend the recipe, or main.cpp"
                detail "$MADE"
                return
            fi
        fi
        if [[ $r == */run.* ]]; then
            status=$(<"$r.status")
            made "$r.out" "$v/project"
        fi
    else
        return
    fi

    local expect=${key[$d|$name|status]:-0}
    if { [ "$expect" = fails ] && [ "$status" = 0 ]; } ||
        { [ "$expect" != fails ] && [ "$status" != "$expect" ]; }; then
        fail "$where: $what ends with status $status, not $expect;" \
            "mend the recipe or the block it runs, or main.cpp"
        detail "$MADE"
    fi
    case ${key[$d|$name|addresses]-} in
    "") ;;
    equal | differ)
        local distinct
        distinct=$(addresses <<<"$MADE" | sort -u | wc -l)
        if { [ "${key[$d|$name|addresses]}" = equal ] && [ "$distinct" != 1 ]; } ||
            { [ "${key[$d|$name|addresses]}" = differ ] && [ "$distinct" != 2 ]; }; then
            fail "$where: the addresses of $what are not ${key[$d|$name|addresses]};" \
                "mend the page, or main.cpp"
            detail "$MADE"
        fi ;;
    *) fail "$where: addresses: is equal or differ; mend the recipe" ;;
    esac
    case ${key[$d|$name|leak]-} in
    "") ;;
    reported | none)
        local leaked=none
        [[ $MADE != *"LeakSanitizer: detected memory leaks"* ]] || leaked=reported
        [ "$leaked" = "${key[$d|$name|leak]}" ] ||
            { fail "$where: with $what, the leak checker's report is $leaked, not" \
                "${key[$d|$name|leak]}; mend the page, or main.cpp"; detail "$MADE"; } ;;
    *) fail "$where: leak: is reported or none; mend the recipe" ;;
    esac
    local pattern
    while IFS= read -r pattern; do
        [ -z "$pattern" ] || grep -qE -e "$pattern" <<<"$MADE" ||
            { fail "$where: nothing $what makes matches $pattern; mend the page, or main.cpp"
                detail "$MADE"; }
    done <<<"${key[$d|$name|contains]-}"

    [ -n "${key[$d|$name|compare]-}" ] || return
    read -r how tool quoted <<<"${key[$d|$name|compare]//,/ }"
    if [ -n "${key[$d|$name|against]-}" ]; then
        block=$d/block/${key[$d|$name|against]}
        where+=", against block ${key[$d|$name|against]}"
    fi
    case $how in
    quoted | table) block=$d/para/$name ;;
    same | some | alike | part) ;;
    *)
        fail "$where: compare: $how is none of same, some, alike, part, quoted, table;" \
            "mend the recipe"
        return ;;
    esac
    if [ ! -e "$block" ]; then
        fail "$where: its recipe compares with a block or paragraph that is not there; mend" \
            "the recipe"
        return
    fi
    local differs=false
    if [ -n "$tool" ] && [ "${version[$tool]-}" != "$quoted" ]; then
        differs=true
    fi
    if $show; then
        printf '== %s: %s\n' "$where" "$what"
        if $differs; then
            printf '(this machine has %s %s, the page quotes %s: do not paste its words,' \
                "$tool" "${version[$tool]-}" "$quoted"
            printf ' only its line numbers)\n'
        fi
        printf '%s\n' "$MADE"
        return
    fi

    want=$(<"$block")
    got=$MADE
    case $how in
    quoted)
        local l
        while IFS= read -r l; do
            [ -z "$l" ] || [[ $want == *"\`$l\`"* ]] ||
                fail "$where: the paragraph after the recipe does not quote \`$l\`," \
                    "which $what makes; mend the paragraph, or main.cpp"
        done <<<"$got"
        return ;;
    table)
        local missing
        missing=$(awk 'NR == FNR { if (FNR > 2) { gsub(/^ *`|` *$/, "", $2); cell[++n] = $2 }
                next }
            { made[++m] = $0 }
            END {
                for (i = 1; i <= n; i++) {
                    for (j = at + 1; j <= m && index(made[j], cell[i]) != 1; j++) ;
                    if (j > m) print cell[i]; else at = j
                }
            }' FS='|' "$block" FS='\n' - <<<"$got")
        if [ -n "$missing" ]; then
            fail "$where: these first cells of the table begin no line that $what makes," \
                "in the table's order; mend the table, or main.cpp"
            detail "$missing" "what is made:" "$got"
        fi
        return ;;
    esac
    want=$(mask <<<"$want")
    got=$(mask <<<"$got")
    if [ "$how" = alike ]; then
        want=$(sed -E 's/(main\.cpp:[0-9]+):[0-9]+/\1/g' <<<"$want")
        got=$(sed -E 's/(main\.cpp:[0-9]+):[0-9]+/\1/g' <<<"$got")
    fi
    if $differs; then
        note "$where: the page quotes $tool $quoted, this machine has" \
            "${version[$tool]:-none}: comparing main.cpp's line numbers"
        want=$(line_numbers <<<"$want")
        got=$(line_numbers <<<"$got")
    fi
    case $how in
    some | alike) got=$(in_order "$want" "$got") ;;
    part) want=$(in_order "$got" "$want") ;;
    esac
    if [ "$want" != "$got" ]; then
        fail "$where: the page shows (-) what is not made here (+) from $what;" \
            "mend the block (tests/check-pages.sh --show prints what is made), or main.cpp"
        detail "$(diff -u --label "$page" --label "made here" <(printf '%s\n' "$want") \
            <(printf '%s\n' "$got") | tail -n +3)"
        [ "$how" = same ] || detail "where the page shows some of what is made here:" \
            "$(mask <<<"$MADE")"
    fi
}

# recipes DIR: a page's recipes, as the page holds them.
recipes() {
    local r
    while IFS= read -r r; do
        printf '<!-- check: %s\n%s\n-->\n' "$r" "$(<"$1/recipe/$r")"
    done <"$1/names"
}

# check_page N PAGE: all that is checked of the page, on standard output.
check_page() {
    local d=${pagedir[$1]} page=$2 line block status name dialect
    $show || echo "== $page"
    if [ -s "$d/errors" ]; then
        while IFS= read -r line; do
            fail "$page, line $line; mend the recipe"
        done <"$d/errors"
    fi
    # The pages hold the same recipes.
    if [ "$1" -gt 1 ] && ! drift=$(diff -u <(recipes "${pagedir[1]}") <(recipes "$d")); then
        fail "$page: its recipes are not ${pages[0]}'s; mend them (-: ${pages[0]}, +: $page)"
        detail "$(tail -n +3 <<<"$drift")"
    fi
    # Every command the page gives runs.
    for block in "$d"/sh/[0-9][0-9][0-9]; do
        [ -e "$block" ] || continue
        status=$(<"$block.status")
        [ "$status" = 0 ] || {
            fail "$page, the sh block at line $(<"$block.line") ends with status $status" \
                "when the page's sh blocks run in order; mend the block"
            made "$block.out" "$d/copy"
            detail "$(tail -n 20 <<<"$MADE")"
        }
    done
    if [ -s "$d/unclean" ]; then
        fail "$page: its sh blocks leave git status unclean; mend them"
        detail "$(<"$d/unclean")"
    fi
    while IFS= read -r line; do
        fail "$page, the bash block at line $line: no recipe runs it; give it one"
    done <"$d/unrun"
    while IFS= read -r name; do
        check "$page" "$d" "$name"
    done <"$d/names"
    for dialect in gfm markdown; do
        [ "$(<"$d/pictures.$dialect")" = "$(<"$d/pictures")" ] ||
            fail "$page: pandoc -f $dialect shows $(<"$d/pictures.$dialect") of its" \
                "$(<"$d/pictures") pictures as pictures"
    done
    while read -r file number; do
        fail "$page: the text of the picture $file gives $number, which the picture does not" \
            "show; mend the text, or the picture (its script, pictures/make-pictures.cmake)"
    done <"$d/pictures.numbers"
}

# The pages side by side too; their reports in order.
n=0
for page in "${pages[@]}"; do
    n=$((n + 1))
    start check_page $n "$page" >"${pagedir[$n]}/report"
done
wait
for d in "${pagedir[@]}"; do
    cat "$d/report"
done
$show && exit 0
failures=$(cat "${pagedir[@]/%//report}" | grep -c '^FAIL: ')
if [ "$failures" -gt 0 ]; then
    echo "$failures of what the pages give or show fail here;" \
        "tests/check-pages.sh --show prints what is made"
    exit 1
fi
echo "the pages' commands run, and they show what is made here"
