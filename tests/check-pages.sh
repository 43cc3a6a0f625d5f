#!/bin/bash
# Checks what the learners' pages show of the program against the program:
#
#     bash tests/check-pages.sh [--show] [PAGE...]
#
# README.md and README.ko.md (the default) show a run, what the program
# says when it fails, gdb's walk through it with main.cpp's line numbers,
# and the answers of the things to try, which quote compilers and the leak
# checker.  Each such block, and each change a task makes, stands right
# after a line <!-- check: NAME -->.  This script makes each of them here,
# with the page's own changes to the main.cpp beside it, and fails where a
# page shows otherwise, naming the page, the block and the lines.  With
# --show it prints what it made, to paste into a page.
#
# It also checks that pandoc, with which a teacher turns a page into a
# handout, shows each of a page's pictures as a picture.
#
# It runs on Linux with g++, clang++, gdb and pandoc; a missing one skips
# what needs it, and fails under CI=true.  32-bit programs run under
# qemu-i386 where it is installed, as they must where the machine cannot run
# them itself.  Its builds go to build/page-check.
set -euo pipefail
cd "$(dirname "$0")/.."
# The pages show what a UTF-8 terminal shows (g++'s quotation marks among
# it), and the tools must read a folder's Hangul in any locale.
export LC_ALL=C.UTF-8
top=$PWD
work=$top/build/page-check

# The pages quote these versions.  Where another one is at hand, its words
# may differ; only the main.cpp line numbers it names are compared then.
page_gcc=12
page_clang=14
page_gdb=13

show=false
if [ "${1:-}" = --show ]; then
    show=true
    shift
fi
pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=(README.md README.ko.md)

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
missing() {
    if [ "${CI:-}" = true ]; then
        fail "$1: $2"
    else
        echo "skipped: $1: $2"
    fi
}
major() { "$@" 2>/dev/null | head -n 1 | grep -o '[0-9][0-9]*\.[0-9.]*' | tail -n 1 | cut -d. -f1; }
have() { command -v "$1" >/dev/null 2>&1; }

gcc_major=$(have g++ && major g++ --version || true)
clang_major=$(have clang++ && major clang++ --version || true)
gdb_major=$(have gdb && major gdb --version || true)
run32=()
if have qemu-i386; then
    run32=(qemu-i386)
fi

# block PAGE NAME prints the fenced block after <!-- check: NAME -->,
# without its fences and without the indent of a list item.
block() {
    awk -v name="$2" '
        !found && $0 ~ "^ *<!-- check: " name " -->$" { found = 1; next }
        found == 1 && /^ *```/ { match($0, /^ */); indent = RLENGTH; found = 2; next }
        found == 2 && /^ *```$/ { exit }
        found == 2 { print substr($0, indent + 1) }
        END { if (found != 2) exit 1 }' "$1"
}

# variant NAME: a copy of the project's build with main.cpp, to change and
# build with a preset as a learner does.
variant() {
    local dir=$work/$1
    rm -rf "$dir"
    mkdir -p "$dir"
    cp -r main.cpp CMakeLists.txt CMakePresets.json cmake "$dir/"
    echo "$dir"
}
# build DIR PRESET [ARG...] builds the copy; what the compiler said is in
# DIR/said, with the folder left out of paths, as the pages show them.
build() {
    local dir=$1 preset=$2 status=0
    shift 2
    (cd "$dir" && cmake --preset "$preset" --fresh -DBUILD_TESTING=OFF "$@" >/dev/null &&
        cmake --build --preset "$preset" 2>&1) >"$dir/said" || status=$?
    strip_dir "$dir" <"$dir/said" >"$dir/said.tmp"
    mv "$dir/said.tmp" "$dir/said"
    return "$status"
}
# must_build DIR PRESET [ARG...]: a change that a page asks for must build.
must_build() {
    build "$@" && return
    fail "${1##*/} does not build with the page's change:"
    cat "$1/said"
    return 1
}
strip_dir() {
    local text
    text=$(cat)
    printf '%s\n' "${text//"$1/"/}"
}
# replace FILE OLD NEW: OLD must be in FILE.
replace() {
    local text
    text=$(<"$1")
    if [[ $text != *"$2"* ]]; then
        fail "a page's change no longer applies: ${1#"$work/"} does not hold"$'\n'"$2"
        return 1
    fi
    printf '%s\n' "${text/"$2"/"$3"}" >"$1"
}
# apply FILE: the page's diff on stdin, whose hunks @@ separates, each a
# run of lines that stand together in FILE.
apply() {
    local line old="" new=""
    while IFS= read -r line; do
        case $line in
        @@*) [ -z "$old" ] || replace "$1" "$old" "$new" || return 1
            old="" new="" ;;
        -*) old+=${line:1}$'\n' ;;
        +*) new+=${line:1}$'\n' ;;
        *) old+=${line:1}$'\n' new+=${line:1}$'\n' ;;
        esac
    done
    [ -z "$old" ] || replace "$1" "$old" "$new"
}
# run DIR PRESET: the program's output, in UTF-8, as the pages show it.
run() {
    local program=("$1/build/$2/matrix_demo")
    [ "$2" != linux-x86 ] || program=("${run32[@]}" "${program[@]}")
    "${program[@]}" | iconv -f CP949 -t UTF-8
}

# What varies from run to run and machine to machine: addresses (the
# program's own, in brackets at a line's end), and process ids.
mask() {
    sed -E 's/0x[0-9a-f]+/0x…/g; s/  \[[0-9a-f]+\]$/  […]/' |
        sed -E 's/==[0-9]+==/==…==/g; s/process [0-9]+/process …/'
}
# The main.cpp lines that a transcript names, one a line.
line_numbers() {
    grep -oE 'main\.cpp:[0-9]+|line [0-9]+|^[0-9]+'$'\t' | grep -oE '[0-9]+' || true
}

# compare PAGE NAME HOW MADE [VERSION_HERE PAGE_VERSION]: the page's block
# NAME against MADE.  HOW is "same"; "within" where the page shows some
# lines of it, in order; or "alike", within but for the columns after line
# numbers.  Where a tool's version differs from the page's, only the line
# numbers are compared.
compare() {
    local page=$1 name=$2 how=$3 made=$4 want got
    if ! want=$(block "$page" "$name"); then
        fail "$page has no block after <!-- check: $name -->"
        return
    fi
    if $show; then
        printf '== %s, %s, made here:\n%s\n' "$page" "$name" "$made"
    fi
    want=$(mask <<<"$want")
    got=$(mask <<<"$made")
    if [ "$how" = alike ]; then
        want=$(sed -E 's/(main\.cpp:[0-9]+):[0-9]+/\1/g' <<<"$want")
        got=$(sed -E 's/(main\.cpp:[0-9]+):[0-9]+/\1/g' <<<"$got")
    fi
    if [ $# -ge 6 ] && [ "$5" != "$6" ]; then
        echo "$page, $name: the page quotes version $6, this machine has $5:" \
            "comparing main.cpp's line numbers"
        want=$(line_numbers <<<"$want")
        got=$(line_numbers <<<"$got")
    fi
    if [ "$how" != same ]; then
        # The lines of got that the page shows, in order; a line it lacks
        # then shows as the difference.
        got=$(awk 'NR == FNR { want[++n] = $0; next } i < n && $0 == want[i + 1] { print; i++ }' \
            <(printf '%s\n' "$want") <(printf '%s\n' "$got"))
    fi
    if [ "$want" != "$got" ]; then
        fail "$page, block $name${context:+ ($context)}:" \
            "the page shows (-) what is not made here (+):"
        diff -u --label "$page" --label "made here" <(printf '%s\n' "$want") \
            <(printf '%s\n' "$got") | tail -n +3 || true
        if [ "$how" != same ]; then
            echo "where the page shows some of what is made here:"
            mask <<<"$made"
        fi
    fi
}
# claim PAGE WHAT: a sentence of the page that no longer holds.
claim() { fail "$1 says $2, which no longer holds here"; }

addresses() { grep -oE '  \[[0-9a-f]+\]$' | tr -d ' []'; }

check_page() {
    # context, when set, says which variant of a task a failure is about.
    local page=$1 dir change made context=""
    echo "== $page"

    # Older readers take a bracket in a picture's text for the start of a
    # link, and show the picture as Markdown text.
    if have pandoc; then
        local pictures shown
        pictures=$(grep -o '!\[' "$page" | wc -l)
        for dialect in gfm markdown; do
            shown=$(pandoc -f $dialect -t html "$page" | grep -o '<img ' | wc -l)
            [ "$shown" = "$pictures" ] ||
                fail "$page: pandoc -f $dialect shows $shown of its $pictures pictures as pictures"
        done
    else
        missing "$page, pictures" "pandoc is not installed"
    fi

    dir=$(variant sample)
    must_build "$dir" default || return
    made=$(run "$dir" default)
    compare "$page" sample same "$made"
    compare "$page" element within "$made"
    # What it says when it fails: with no memory (a library preloaded to
    # refuse the block, as the tests do, by its name alone: the loader splits
    # LD_PRELOAD at the spaces a folder may hold), and on a full disk.
    g++ -shared -fPIC tests/fail_malloc.cpp -o "$dir/fail_malloc.so"
    local program=$dir/build/default/matrix_demo failed=()
    failed+=("$(LD_PRELOAD=fail_malloc.so LD_LIBRARY_PATH=$dir "$program" 2>&1 >/dev/null)") &&
        claim "$page" "the program exits with status 1 with no memory"
    failed+=("$("$program" 2>&1 >/dev/full)") &&
        claim "$page" "the program exits with status 1 on a full disk"
    for made in "${failed[@]}"; do
        grep -qF "\`$made\`" "$page" ||
            claim "$page" "what the program says when it fails (here: $made)"
    done

    if [ -z "$gdb_major" ]; then
        missing "$page, gdb" "gdb is not installed"
    else
        dir=$(variant walk)
        must_build "$dir" debug || return
        block "$page" walk | sed -n "/<<'EOF'$/,/^EOF$/p" | sed '1d;$d' >"$dir/walk.gdb"
        made=$(cd "$dir" && gdb -batch -x walk.gdb build/debug/matrix_demo 2>&1 | strip_dir "$dir")
        compare "$page" gdb same "$made" "$gdb_major" "$page_gdb"
    fi

    # 1: the second matrix changed.
    dir=$(variant task1)
    change=$(block "$page" task1.change | sed 's/^ *//')
    replace "$dir/main.cpp" "    int second[inner][cols] = {{7, 8}, {9, 10}, {11, 12}};" \
        "    $change" || return
    must_build "$dir" default || return
    compare "$page" task1 within "$(run "$dir" default)"

    # 2: the parameter as int **a, and as int *a[inner], which fails alike.
    local how=within
    for parameter in 'int **a' 'int *a[inner]'; do
        for compiler in gcc clang; do
            local cxx=g++ here=$gcc_major quoted=$page_gcc
            if [ $compiler = clang ]; then
                cxx=clang++ here=$clang_major quoted=$page_clang
            fi
            if [ -z "$here" ]; then
                missing "$page, task2.$compiler" "$cxx is not installed"
                continue
            fi
            context="with $parameter"
            dir=$(variant "task2.$compiler")
            replace "$dir/main.cpp" "multiplication_matrices(int (*a)[inner]," \
                "multiplication_matrices($parameter," || return
            if build "$dir" default -DCMAKE_CXX_COMPILER=$cxx; then
                fail "$page, task 2: main.cpp with $parameter builds with $cxx"
            fi
            compare "$page" "task2.$compiler" $how "$(cat "$dir/said")" "$here" "$quoted"
        done
        how=alike
    done
    context=""

    # 3: sizeof a and sizeof *a, in a 64-bit and a 32-bit build.
    change=$(block "$page" task3.change | sed 's/^ *//')
    for preset in default linux-x86; do
        dir=$(variant "task3.$preset")
        replace "$dir/main.cpp" $'        return nullptr;\n' \
            $'        return nullptr;\n'"    $change"$'\n' || return
        must_build "$dir" "$preset" || return
        made=$(run "$dir" "$preset" | grep '^sizeof')
        if [ $preset = default ]; then
            compare "$page" task3 same "$made"
        elif ! grep -qF "\`$made\`" "$page"; then
            claim "$page" "what a 32-bit build prints for task 3 (here: $made)"
        fi
    done

    # 4: the block never freed, with the sanitize preset: g++'s leak
    # checker finds it, and clang++'s once told not to look at the stack.
    dir=$(variant task4.g++)
    replace "$dir/main.cpp" $'    std::free(p);\n' "" || return
    must_build "$dir" sanitize || return
    made=$("$dir/build/sanitize/matrix_demo" 2>&1 >/dev/null | strip_dir "$dir") &&
        claim "$page" "the program of task 4 exits with status 1"
    compare "$page" task4 within "$made" "$gcc_major" "$page_gcc"
    if [ -z "$clang_major" ]; then
        missing "$page, task 4" "clang++ is not installed"
    else
        dir=$(variant task4.clang++)
        replace "$dir/main.cpp" $'    std::free(p);\n' "" || return
        must_build "$dir" sanitize -DCMAKE_CXX_COMPILER=clang++ || return
        change=$(block "$page" task4.clang)
        made=$(cd "$dir" && bash -c "$change" 2>&1 | strip_dir "$dir") &&
            claim "$page" "clang++'s program of task 4 exits with status 1 under $change"
        [[ $made == *"Direct leak of 16 byte(s)"* ]] ||
            claim "$page" "clang++'s leak checker finds the block of task 4 under $change"
        grep -qE 'main\.cpp:[0-9]+:[0-9]+' <<<"$made" ||
            claim "$page" "clang++'s leak report gives a column after each line number"
    fi

    # 5: the address lines of a 32-bit and a 64-bit build.
    made=""
    for preset in linux-x86 default; do
        dir=$(variant "task5.$preset")
        must_build "$dir" "$preset" || return
        made+=$(run "$dir" "$preset" | grep 주소)$'\n'
    done
    compare "$page" task5 same "${made%$'\n'}"

    # 6: a std::vector, then a std::array, in place of the heap block.
    dir=$(variant task6.vector)
    if block "$page" task6.change | apply "$dir/main.cpp"; then
        must_build "$dir" default || return
        made=$(run "$dir" default)
        context="with the std::vector of task 6"
        compare "$page" sample same "$made"
        context=""
        [ "$(addresses <<<"$made" | sort -u | wc -l)" = 1 ] ||
            claim "$page" "the vector's two addresses are equal"
        rm -rf "$work/task6.array"
        cp -r "$dir" "$work/task6.array"
        must_build "$dir" sanitize || return
        "$dir/build/sanitize/matrix_demo" >/dev/null ||
            claim "$page" "AddressSanitizer finds no leak in the vector's program"
        if [ -z "$clang_major" ]; then
            missing "$page, task 6" "clang++ is not installed"
        else
            must_build "$dir" default -DCMAKE_CXX_COMPILER=clang++ || return
            grep -q 'changes signedness' "$dir/said" ||
                claim "$page" "clang++ warns that the index changes signedness"
        fi

        dir=$work/task6.array
        rm -rf "$dir/build"
        change=$(block "$page" task6.array | sed 's/^ *//')
        replace "$dir/main.cpp" "    std::vector<int> c(rows * cols);" "    $change" ||
            return
        sed -i 's/std::vector<int>/std::array<int, rows * cols>/g; s/<vector>/<array>/' \
            "$dir/main.cpp"
        must_build "$dir" default || return
        [ "$(run "$dir" default | addresses | sort -u | wc -l)" = 2 ] ||
            claim "$page" "a std::array's two addresses differ on 64-bit Linux"
        must_build "$dir" linux-x86 || return
        [ "$(run "$dir" linux-x86 | addresses | sort -u | wc -l)" = 1 ] ||
            claim "$page" "a std::array's two addresses are equal in a 32-bit build"
    else
        fail "$page, block task6.change: does not apply to main.cpp"
    fi
}

for page in "${pages[@]}"; do
    check_page "$page"
done
if [ $failures -gt 0 ]; then
    echo "$failures of what the pages show differ from what is made here;" \
        "tests/check-pages.sh --show prints what is made"
    exit 1
fi
echo "the pages show what is made here"
