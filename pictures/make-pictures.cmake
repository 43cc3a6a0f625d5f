# Writes the READMEs' pictures, each in English (.en.svg) and in Korean (.ko.svg):
#
#   row-times-column      element (0, 0) of the product, from row 0 and column 0
#   memory-1-filling      the stack and the heap while multiplication_matrices runs
#   memory-2-returned     the same after it has returned
#   memory-3-freed        the same after std::free(p)
#
# Run it from anywhere, and commit what it writes beside it:
#
#   cmake -P pictures/make-pictures.cmake
#
# It writes the same bytes on every run, so that CI (.ci/run) can run it in a
# copy of the work tree and check with diff -r that the committed pictures
# are what it writes.
#
# The two languages share every coordinate and differ only in their words, and
# the three memory pictures are one drawing in three states, so that they stay
# in step.  Each line of SVG is written on a line of its own, so that a change
# shows in a diff.  Attributes are quoted with ' to spare CMake's \" escapes.
# The words go into the SVG as they are: they may hold <tspan> markup, but
# no other & or <.
cmake_minimum_required(VERSION 3.21)

set(dir "${CMAKE_CURRENT_LIST_DIR}")

# ---------------------------------------------------------------------------
# The program's values, taken from its transcript, tests/expected.txt, which
# the checks hold to what the program prints: its lines that hold numbers
# alone, in order (the operands, the trace, the product twice).

file(STRINGS "${dir}/../tests/expected.txt" numbers REGEX "^[][ ,0-9]*[0-9][][ ,0-9]*$")
# numbers_of(var index...): the numbers on those of its lines, as a list.
function(numbers_of var)
    set(values "")
    foreach(i IN LISTS ARGN)
        list(GET numbers ${i} line)
        string(REGEX MATCHALL "[0-9]+" found "${line}")
        list(APPEND values ${found})
    endforeach()
    set(${var} "${values}" PARENT_SCOPE)
endfunction()
numbers_of(first 0 1)
numbers_of(second 2 3 4)
# Element (0, 0): its three pairs [a, b], then the line [0,0,3] sum.
numbers_of(pairs 5 6 7)
list(GET numbers 8 element_line)
numbers_of(element 8)
list(GET element 3 sum)
numbers_of(product 21 22)
set(sum_terms "")
set(sum_products "")
foreach(k 0 1 2)
    math(EXPR ia "2 * ${k}")
    math(EXPR ib "2 * ${k} + 1")
    list(GET pairs ${ia} a)
    list(GET pairs ${ib} b)
    math(EXPR ab "${a} * ${b}")
    list(APPEND sum_terms "${a}×${b}")
    list(APPEND sum_products ${ab})
endforeach()
list(JOIN sum_terms " + " sum_terms)
list(JOIN sum_products " + " sum_products)
list(JOIN product ", " product_text)

# ---------------------------------------------------------------------------
# The words.  T_<key>_en and T_<key>_ko; code names stay as in main.cpp.

# row-times-column
set(T_rc_title_en "The row times the column: row 0 of first and column 0 of second give element (0, 0) of the product, ${sum_terms} = ${sum}.")
set(T_rc_title_ko "행 × 열: first의 0행과 second의 0열로 곱의 0행 0열 원소를 구합니다. ${sum_terms} = ${sum}.")
set(T_rc_head_en "The row times the column: element (0, 0) of the product")
set(T_rc_head_ko "행 × 열: 곱의 0행 0열 원소 구하기")
set(T_rc_product_en "the product (2 × 2)")
set(T_rc_product_ko "곱 (2 × 2)")
set(T_rc_row_en "row 0")
set(T_rc_row_ko "0행")
set(T_rc_col_en "column 0")
set(T_rc_col_ko "0열")
set(T_rc_pairs_en "k = 0, 1, 2: the trace prints one pair for each k")
set(T_rc_pairs_ko "k = 0, 1, 2: 쌍 하나마다 한 줄씩 출력")
set(T_rc_trace_en "the trace then prints")
set(T_rc_trace_ko "이어서 출력되는 줄")

# memory-*: the parts that all three share
set(T_stack_en "Stack: one stack frame per function call")
set(T_stack_ko "스택: 함수 호출마다 스택 프레임 하나")
set(T_heap_en "Heap: memory allocated with <tspan class='code'>malloc</tspan> and freed with <tspan class='code'>free</tspan>")
set(T_heap_ko "힙: <tspan class='code'>malloc</tspan>으로 할당하고 <tspan class='code'>free</tspan>로 해제하는 메모리")
set(T_ints_en "4 ints = 16 bytes, from <tspan class='code'>malloc</tspan>, at address <tspan class='code'>7a1ed8</tspan>")
set(T_ints_ko "<tspan class='code'>malloc</tspan>으로 할당한 int 4개 = 16바이트, 주소 <tspan class='code'>7a1ed8</tspan>")
set(T_elem1_en "Element (i, j) of the product")
set(T_elem1_ko "곱의 (i, j) 원소는")
set(T_2d_en "<tspan class='code'>first</tspan> and <tspan class='code'>second</tspan> are 2-D arrays: in memory, one row after another.")
set(T_2d_ko "<tspan class='code'>first</tspan>와 <tspan class='code'>second</tspan>는 2차원 배열입니다. 메모리에 행이 차례로 이어져 있습니다.")

# memory-1-filling
set(T_m1_title_en "Memory inside multiplication_matrices, after its loops: main's frame holds first, second and p (not set yet); the function's frame holds a and b, which point at the first rows of first and second, and c, which points at a heap block of four ints holding ${product_text}.")
set(T_m1_title_ko "multiplication_matrices의 반복문이 끝난 순간의 메모리: main의 스택 프레임에는 first, second와 아직 대입 전인 p가 있고, 함수의 스택 프레임에는 first와 second의 첫 행을 가리키는 a, b와, ${product_text}가 든 힙 블록(int 4개)을 가리키는 c가 있습니다.")
set(T_m1_head_en "(a) Inside <tspan class='code'>multiplication_matrices</tspan>: its loops have filled the block")
set(T_m1_head_ko "(a) <tspan class='code'>multiplication_matrices</tspan> 안: 반복문이 블록을 다 채운 순간")
set(T_row_step_en "<tspan class='code'>a + 1</tspan> points to the next row: 3 ints × 4 bytes = 12 bytes later")
set(T_row_step_ko "<tspan class='code'>a + 1</tspan>은 한 행 뒤: int 3개 × 4바이트 = 12바이트")
set(T_not_set_en "(not set yet)")
set(T_not_set_ko "(아직 대입 전)")
set(T_not_stored_en "(computed, not stored)")
set(T_not_stored_ko "(계산한 값, 변수 아님)")
set(T_rows_ptr_en "<tspan class='code'>a</tspan> and <tspan class='code'>b</tspan> are pointers to rows: each one points at a whole row.")
set(T_rows_ptr_ko "<tspan class='code'>a</tspan>와 <tspan class='code'>b</tspan>는 배열 포인터입니다. 각각 행 하나를 통째로 가리킵니다.")
set(T_elem2c_en "is at <tspan class='code'>c[(i * cols) + j]</tspan>.")
set(T_elem2c_ko "<tspan class='code'>c[(i * cols) + j]</tspan>에 있습니다.")
set(T_elem3c_en "For example, (1, 0) is at <tspan class='code'>c[(1 * 2) + 0] = c[2]</tspan>.")
set(T_elem3c_ko "예: (1, 0)은 <tspan class='code'>c[(1 * 2) + 0] = c[2]</tspan>에 있습니다.")

# memory-2-returned
set(T_m2_title_en "Memory after multiplication_matrices has returned: its frame, with a, b and c, is gone, and p in main holds the address 7a1ed8 of the same heap block, which still holds ${product_text}.")
set(T_m2_title_ko "multiplication_matrices가 끝나고 main으로 돌아온 뒤의 메모리: 함수의 스택 프레임(a, b, c)은 사라졌고, main의 p가 같은 힙 블록의 주소 7a1ed8을 가지고 있습니다. 블록에는 여전히 ${product_text}가 들어 있습니다.")
set(T_m2_head_en "(b) After the return: <tspan class='code'>p</tspan> in <tspan class='code'>main</tspan> points at the same block")
set(T_m2_head_ko "(b) 함수가 끝난 뒤: <tspan class='code'>main</tspan>의 <tspan class='code'>p</tspan>가 같은 블록을 가리킴")
set(T_returned_en "the returned address")
set(T_returned_ko "반환된 주소")
set(T_gone1_en "<tspan class='code b'>multiplication_matrices</tspan> has returned:")
set(T_gone1_ko "<tspan class='code b'>multiplication_matrices</tspan>가 끝나서")
set(T_gone2_en "its stack frame, with <tspan class='code'>a</tspan>, <tspan class='code'>b</tspan> and <tspan class='code'>c</tspan>, is gone.")
set(T_gone2_ko "그 스택 프레임(<tspan class='code'>a</tspan>, <tspan class='code'>b</tspan>, <tspan class='code'>c</tspan>)은 사라졌습니다.")
set(T_gone3_en "The block stays: only its address came back.")
set(T_gone3_ko "블록은 그대로이고, 주소만 돌아왔습니다.")
set(T_elem2p_en "is at <tspan class='code'>p[(i * cols) + j]</tspan>.")
set(T_elem2p_ko "<tspan class='code'>p[(i * cols) + j]</tspan>에 있습니다.")
set(T_elem3p_en "For example, (1, 0) is at <tspan class='code'>p[(1 * 2) + 0] = p[2]</tspan>.")
set(T_elem3p_ko "예: (1, 0)은 <tspan class='code'>p[(1 * 2) + 0] = p[2]</tspan>에 있습니다.")

# memory-3-freed
set(T_m3_title_en "Memory after std::free(p): the heap block is freed, and p still holds the address 7a1ed8 but is a dangling pointer that must not be used.")
set(T_m3_title_ko "std::free(p) 뒤의 메모리: 힙 블록은 해제되었고, p에는 주소 7a1ed8이 그대로 남아 있지만 더 이상 사용하면 안 되는 댕글링 포인터입니다.")
set(T_m3_head_en "(c) After <tspan class='code'>std::free(p)</tspan>: the block is freed, <tspan class='code'>p</tspan> is left dangling")
set(T_m3_head_ko "(c) <tspan class='code'>std::free(p)</tspan> 뒤: 블록은 해제되고 <tspan class='code'>p</tspan>는 댕글링 포인터가 됨")
set(T_still_en "(still the old address)")
set(T_still_ko "(예전 주소가 그대로 남음)")
set(T_dangling1_en "dangling pointer:")
set(T_dangling1_ko "댕글링 포인터:")
set(T_dangling2_en "do not use")
set(T_dangling2_ko "더 이상 사용하면 안 됨")
set(T_freed_en "freed by <tspan class='code'>std::free(p)</tspan>")
set(T_freed_ko "<tspan class='code'>std::free(p)</tspan>로 해제됨")
set(T_freed1_en "The block has gone back to the heap.")
set(T_freed1_ko "블록은 해제되어 힙으로 돌아갔습니다.")
set(T_freed2_en "Reading or writing it through <tspan class='code'>p</tspan> is")
set(T_freed2_ko "<tspan class='code'>p</tspan>로 이 블록을 읽거나 쓰면")
set(T_freed3_en "undefined behaviour.")
set(T_freed3_ko "정의되지 않은 동작(undefined behavior)입니다.")

# ---------------------------------------------------------------------------
# Writing SVG.  The lines of the picture being drawn gather in a global
# property, which lets functions append to it without passing scopes around.

function(emit line)
    set_property(GLOBAL APPEND_STRING PROPERTY svg "${line}\n")
endfunction()

# text(x y classes words): a line of text; the classes pick font and anchor.
function(text x y classes words)
    if(classes STREQUAL "")
        emit("<text x='${x}' y='${y}'>${words}</text>")
    else()
        emit("<text x='${x}' y='${y}' class='${classes}'>${words}</text>")
    endif()
endfunction()

function(box x y w h classes)
    emit("<rect x='${x}' y='${y}' width='${w}' height='${h}' class='${classes}'/>")
endfunction()

# cell(x y w h classes value value_classes): a box with its value centred.
function(cell x y w h classes value value_classes)
    box(${x} ${y} ${w} ${h} "${classes}")
    math(EXPR cx "${x} + ${w} / 2")
    math(EXPR cy "${y} + ${h} / 2 + 6")
    text(${cx} ${cy} "m ${value_classes}" "${value}")
endfunction()

function(line x1 y1 x2 y2 classes)
    emit("<line x1='${x1}' y1='${y1}' x2='${x2}' y2='${y2}' class='${classes}'/>")
endfunction()

# arrow(d classes marker): a path ending in an arrowhead.
function(arrow d classes marker)
    emit("<path d='${d}' class='${classes}' marker-end='url(#${marker})'/>")
endfunction()

# begin(width height title): the opening of a picture, its fonts and colours.
function(begin width height title)
    set_property(GLOBAL PROPERTY svg "")
    emit("<!-- Written by pictures/make-pictures.cmake: change that, then run cmake -P pictures/make-pictures.cmake -->")
    emit("<svg xmlns='http://www.w3.org/2000/svg' width='${width}' height='${height}' viewBox='0 0 ${width} ${height}'>")
    emit("<title>${title}</title>")
    emit([=[<style>
text { font-family: 'Malgun Gothic', 'Apple SD Gothic Neo', 'Noto Sans CJK KR', 'Noto Sans KR', NanumGothic, sans-serif; font-size: 15px; fill: #222; }
.code { font-family: Consolas, Menlo, 'DejaVu Sans Mono', 'Noto Sans Mono CJK KR', monospace; }
.m { text-anchor: middle; }
.e { text-anchor: end; }
.b { font-weight: bold; }
.head { font-size: 18px; font-weight: bold; }
.region { font-weight: bold; fill: #444; }
.note { fill: #555; }
.label { font-size: 14px; fill: #555; }
.big { font-size: 26px; }
.value { font-size: 17px; }
.t-blue { fill: #005a8c; }
.t-orange { fill: #8a5000; }
.t-warn { fill: #a33a00; }
.t-grey { fill: #777; }
.paper { fill: #fff; }
.stack { fill: #f7f7f7; stroke: #bbb; stroke-width: 1; }
.heap { fill: #f2f5f9; stroke: #bbb; stroke-width: 1; }
.frame { fill: #fff; stroke: #666; stroke-width: 1.5; }
.frame-head { fill: #e6e6e6; stroke: #666; stroke-width: 1.5; }
.gone { fill: none; stroke: #999; stroke-width: 1.5; stroke-dasharray: 6 4; }
.cell { fill: #fff; stroke: #444; stroke-width: 1.5; }
.cell-blue { fill: #d7e9f5; stroke: #444; stroke-width: 1.5; }
.cell-orange { fill: #fbe6bd; stroke: #444; stroke-width: 1.5; }
.cell-purple { fill: #f4dcea; stroke: #444; stroke-width: 1.5; }
.cell-freed { fill: url(#hatch); stroke: #a33a00; stroke-width: 1.5; stroke-dasharray: 5 3; }
.card { fill: #fff; stroke: #888; stroke-width: 1; }
.ring-blue { fill: none; stroke: #0072b2; stroke-width: 3.5; }
.ring-orange { fill: none; stroke: #e69f00; stroke-width: 3.5; }
.ring-purple { fill: none; stroke: #cc79a7; stroke-width: 3.5; }
.expr { fill: #fff; stroke: #444; stroke-width: 1.5; stroke-dasharray: 4 3; }
.row-end { stroke: #222; stroke-width: 4; }
.dot { fill: #222; }
.ptr { fill: none; stroke: #222; stroke-width: 2; }
.ptr-expr { fill: none; stroke: #222; stroke-width: 2; stroke-dasharray: 6 4; }
.ptr-result { fill: none; stroke: #cc79a7; stroke-width: 2.5; }
.ptr-dangling { fill: none; stroke: #d55e00; stroke-width: 2.5; stroke-dasharray: 8 5; }
.measure { stroke: #555; stroke-width: 1.5; }
.cross { stroke: #d55e00; stroke-width: 3; }
</style>]=])
    emit([=[<defs>
<marker id='head' viewBox='0 0 10 10' refX='9' refY='5' markerWidth='6' markerHeight='6' orient='auto'><path d='M0,0 L10,5 L0,10 z' fill='#222'/></marker>
<marker id='head-purple' viewBox='0 0 10 10' refX='9' refY='5' markerWidth='5' markerHeight='5' orient='auto'><path d='M0,0 L10,5 L0,10 z' fill='#cc79a7'/></marker>
<marker id='head-warn' viewBox='0 0 10 10' refX='9' refY='5' markerWidth='5' markerHeight='5' orient='auto'><path d='M0,0 L10,5 L0,10 z' fill='#d55e00'/></marker>
<marker id='tick' viewBox='0 0 10 10' refX='5' refY='5' markerWidth='6' markerHeight='6' orient='auto'><path d='M5,0 L5,10' stroke='#555' stroke-width='2'/></marker>
<pattern id='hatch' width='8' height='8' patternUnits='userSpaceOnUse' patternTransform='rotate(45)'><rect width='8' height='8' fill='#f1f1f1'/><line x1='0' y1='0' x2='0' y2='8' stroke='#d0d0d0' stroke-width='3'/></pattern>
</defs>]=])
    # A white sheet under everything: a README in a dark theme would
    # otherwise show dark text on a dark page.
    emit("<rect width='${width}' height='${height}' rx='8' class='paper'/>")
endfunction()

function(finish name lang)
    emit("</svg>")
    get_property(svg GLOBAL PROPERTY svg)
    file(WRITE "${dir}/${name}.${lang}.svg" "${svg}")
endfunction()

# ---------------------------------------------------------------------------
# row-times-column

# matrix(x y n_rows n_cols [ROW r] [COLUMN k] COLOUR colour VALUES values...):
# an n_rows x n_cols grid of 52 x 40 cells at (x, y), with row r, column k,
# or, given both, the one cell where they cross shaded in colour.
function(matrix x y n_rows n_cols)
    cmake_parse_arguments(PARSE_ARGV 4 arg "" "ROW;COLUMN;COLOUR" "VALUES")
    # A lone lit cell is the element being worked out, so its value stands out.
    set(lit_value_classes "value")
    if(DEFINED arg_ROW AND DEFINED arg_COLUMN)
        set(lit_value_classes "value b")
    endif()
    set(i 0)
    foreach(value IN LISTS arg_VALUES)
        math(EXPR r "${i} / ${n_cols}")
        math(EXPR k "${i} % ${n_cols}")
        math(EXPR cx "${x} + 52 * ${k}")
        math(EXPR cy "${y} + 40 * ${r}")
        set(classes cell)
        set(value_classes "value")
        if((NOT DEFINED arg_ROW OR r EQUAL arg_ROW)
                AND (NOT DEFINED arg_COLUMN OR k EQUAL arg_COLUMN))
            set(classes cell-${arg_COLOUR})
            set(value_classes "${lit_value_classes}")
        endif()
        cell(${cx} ${cy} 52 40 ${classes} ${value} "${value_classes}")
        math(EXPR i "${i} + 1")
    endforeach()
endfunction()

# card(x a b): one line of the trace, the pair [a, b], and its product.
function(card x a b)
    math(EXPR cx "${x} + 58")
    math(EXPR ab "${a} * ${b}")
    box(${x} 282 116 66 card)
    emit("<text x='${cx}' y='308' class='m code value'>[<tspan class='t-blue b'>${a}</tspan>, <tspan class='t-orange b'>${b}</tspan>]</text>")
    text(${cx} 336 "m code" "${a} × ${b} = ${ab}")
endfunction()

function(row_times_column L)
    begin(660 420 "${T_rc_title_${L}}")
    text(20 32 head "${T_rc_head_${L}}")

    # first (2 x 3), row 0 lit
    text(156 92 "m code b" "first (2 × 3)")
    matrix(78 102 2 3 ROW 0 COLOUR blue VALUES ${first})
    box(78 102 156 40 ring-blue)
    text(68 128 "e b t-blue" "${T_rc_row_${L}}")
    text(268 152 "m big" "×")

    # second (3 x 2), column 0 lit
    text(354 72 "m code b" "second (3 × 2)")
    matrix(302 82 3 2 COLUMN 0 COLOUR orange VALUES ${second})
    box(302 82 52 120 ring-orange)
    text(328 224 "m b t-orange" "${T_rc_col_${L}}")
    text(440 152 "m big" "=")

    # the product, element (0, 0) lit
    text(526 92 "m b" "${T_rc_product_${L}}")
    matrix(474 102 2 2 ROW 0 COLUMN 0 COLOUR purple VALUES ${product})
    box(474 102 52 40 ring-purple)

    # The pairs, one card per k, and their sum.
    text(60 270 note "${T_rc_pairs_${L}}")
    set(x 60)
    foreach(k 0 2 4)
        math(EXPR kb "${k} + 1")
        list(GET pairs ${k} a)
        list(GET pairs ${kb} b)
        card(${x} ${a} ${b})
        math(EXPR x "${x} + 130")
    endforeach()
    text(400 392 "e code value" "${sum_terms} = ${sum_products} =")
    cell(410 368 52 40 cell-purple ${sum} "value b")
    box(410 368 52 40 ring-purple)
    # Up from the sum, between = and the product, into element (0, 0).
    arrow("M462,388 H467 V122 H471" ptr-result head-purple)
    text(478 364 note "${T_rc_trace_${L}}")
    text(478 392 "code value" "${element_line}")
    finish(row-times-column ${L})
endfunction()

# array_cells(x value...): an array's ints in a row, as they lie in memory.
function(array_cells x)
    foreach(value IN LISTS ARGN)
        cell(${x} 164 44 38 cell ${value} value)
        math(EXPR x "${x} + 44")
    endforeach()
endfunction()

# ---------------------------------------------------------------------------
# memory-1-filling, memory-2-returned, memory-3-freed: one drawing, in the
# state 1, 2 or 3.
#
# Stack above, heap below.  main's frame holds first and second (each a run of
# six 44-wide cells, a thick line where one of its rows ends) and p.  The
# called function's frame below it holds a, a + 1 and b, each under what it
# points at, so that their arrows go straight up, and c, whose arrow goes down
# to the heap, where p's will go once c is gone.

function(memory L state)
    if(state EQUAL 1)
        set(name memory-1-filling)
        set(v c)
    elseif(state EQUAL 2)
        set(name memory-2-returned)
        set(v p)
    else()
        set(name memory-3-freed)
    endif()
    begin(800 642 "${T_m${state}_title_${L}}")
    text(20 32 head "${T_m${state}_head_${L}}")
    # Both regions first, so that the arrows between them go on top.
    box(10 46 780 400 stack)
    text(24 70 region "${T_stack_${L}}")
    box(10 460 780 170 heap)
    text(24 484 region "${T_heap_${L}}")

    # main's frame: first, second and p.
    box(24 82 752 194 frame)
    box(624 82 152 28 frame-head)
    text(764 102 "e code b" main)
    text(40 102 note "${T_2d_${L}}")
    if(state EQUAL 1)
        # The distance from where a points to where a + 1 does.
        text(112 130 note "${T_row_step_${L}}")
        emit("<path d='M112,140 H244' class='measure' marker-start='url(#tick)' marker-end='url(#tick)'/>")
    endif()
    text(90 189 "e code b" first)
    text(460 189 "e code b" second)
    foreach(group 0 1)
        math(EXPR gx "100 + 132 * ${group} + 66")
        text(${gx} 157 "m code label" "first[${group}]")
    endforeach()
    foreach(group 0 1 2)
        math(EXPR gx "470 + 88 * ${group} + 44")
        text(${gx} 157 "m code label" "second[${group}]")
    endforeach()
    array_cells(100 ${first})
    array_cells(470 ${second})
    # Where one row ends and the next begins.
    line(232 162 232 204 row-end)
    line(558 162 558 204 row-end)
    line(646 162 646 204 row-end)
    text(630 245 "e code b" p)
    if(state EQUAL 1)
        cell(640 220 90 36 cell "?" "value t-grey")
        text(612 245 "e note" "${T_not_set_${L}}")
    else()
        cell(640 220 90 36 cell 7a1ed8 "code value")
        if(state EQUAL 2)
            text(612 245 "e note" "${T_returned_${L}}")
        else()
            text(612 245 "e note" "${T_still_${L}}")
        endif()
    endif()

    # The called function's frame: a, a + 1 and b under what they point at,
    # and c, whose arrow goes down to the heap.  Once it has returned, only
    # a note where it was.
    if(state EQUAL 1)
        box(24 294 752 144 frame)
        box(530 294 246 28 frame-head)
        text(764 314 "e code b" multiplication_matrices)
        text(86 363 "e code b" a)
        box(94 340 36 36 cell)
        emit("<circle cx='112' cy='358' r='4.5' class='dot'/>")
        arrow("M112,358 V206" ptr head)
        text(112 400 "m code label" "int (*a)[inner]")
        box(204 340 80 36 expr)
        text(244 364 "m code value" "a + 1")
        arrow("M244,340 V206" ptr-expr head)
        text(194 400 note "${T_not_stored_${L}}")
        text(466 363 "e code b" b)
        box(474 340 36 36 cell)
        emit("<circle cx='492' cy='358' r='4.5' class='dot'/>")
        arrow("M492,358 V206" ptr head)
        text(492 400 "m code label" "int (*b)[cols]")
        text(592 363 "e code b" c)
        cell(600 340 90 36 cell 7a1ed8 "code value")
        text(698 363 "code label" "int *c")
        text(40 426 note "${T_rows_ptr_${L}}")
        arrow("M645,376 C645,452 506,432 506,496" ptr head)
    elseif(state EQUAL 2)
        box(24 294 752 144 gone)
        text(40 334 t-grey "${T_gone1_${L}}")
        text(40 360 t-grey "${T_gone2_${L}}")
        text(40 386 t-grey "${T_gone3_${L}}")
        arrow("M685,256 C685,430 506,410 506,496" ptr head)
    else()
        arrow("M685,256 C685,430 506,410 506,496" ptr-dangling head-warn)
        line(626 371 644 389 cross)
        line(644 371 626 389 cross)
        text(636 336 "e b t-warn" "${T_dangling1_${L}}")
        text(636 360 "e b t-warn" "${T_dangling2_${L}}")
    endif()

    # The block on the heap: c[(i * cols) + j] holds element (i, j).
    set(i 0)
    foreach(value IN LISTS product)
        math(EXPR x "460 + 76 * ${i}")
        math(EXPR cx "${x} + 38")
        if(state EQUAL 3)
            cell(${x} 500 76 44 cell-freed "?" "value t-grey")
        else()
            cell(${x} 500 76 44 cell ${value} "value b")
            math(EXPR r "${i} / 2")
            math(EXPR k "${i} % 2")
            text(${cx} 566 "m code" "${v}[${i}]")
            text(${cx} 586 "m note" "(${r}, ${k})")
        endif()
        math(EXPR i "${i} + 1")
    endforeach()
    if(state EQUAL 3)
        text(612 572 "m b t-warn" "${T_freed_${L}}")
        text(24 522 "" "${T_freed1_${L}}")
        text(24 546 "" "${T_freed2_${L}}")
        text(24 570 "" "${T_freed3_${L}}")
    else()
        text(764 614 "e note" "${T_ints_${L}}")
        text(24 522 "" "${T_elem1_${L}}")
        text(24 546 "" "${T_elem2${v}_${L}}")
        text(24 570 "" "${T_elem3${v}_${L}}")
    endif()
    finish(${name} ${L})
endfunction()

foreach(L en ko)
    row_times_column(${L})
    foreach(state 1 2 3)
        memory(${L} ${state})
    endforeach()
endforeach()
