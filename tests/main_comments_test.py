#!/usr/bin/env python3
"""Tests of tests/main_comments.py; CI runs them before it:

    python3 tests/main_comments_test.py
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import main_comments  # noqa: E402


class Comments(unittest.TestCase):
    def test_caption_faults(self):
        caption = '    std::printf("c[][]   \\xC1\\xD6\\xBC\\xD2  [%" PRIxPTR "]\\n", x);\n'
        for comment, fails in (('// c[][]   주소  [<address in hex>]', False),
                               ('// c[][]   주소  [<address in hex>], as above', False),
                               ('// c[][]   주소 [<address in hex>]', True),
                               ('// c[][]   출력  [<address in hex>]', True),
                               ('// c[][]   주소  [%x]', True),
                               ('int x;', True)):
            with self.subTest(comment):
                code = f'int main()\n{{\n{comment}\n{caption}}}\n'
                said = list(main_comments.caption_faults(code))
                self.assertEqual([f.place for f in said], ['main.cpp:4'] if fails else [])
        said = list(main_comments.caption_faults('// x\nputs("\\xFF\\xFF");\n'))
        self.assertIn('no code page 949 text', said[0].message)

    def test_comment_quote_faults(self):
        code = 'int f(int *c, int i, int j)\n{{\n    // {}\n    return c[(i * 2) + j];\n}}\n'
        for comment, fails in (('element (i, j) is at c[(i * 2) + j]', False),
                               ('c[( i*2 )+j], spaced otherwise', False),
                               ('int *c[2] would be an array of pointers', False),
                               ('element (i, j) is at c[i * 2 + j]', True),
                               ('element (i, j) is at c[(j * 2) + i]', True)):
            with self.subTest(comment):
                said = list(main_comments.comment_quote_faults(code.format(comment)))
                self.assertEqual([f.place for f in said], ['main.cpp:3'] if fails else [])

    def test_the_program_itself(self):
        main_cpp = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'main.cpp')
        self.assertEqual(main_comments.main([main_cpp]), 0)


if __name__ == '__main__':
    unittest.main()
