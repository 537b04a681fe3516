"""Lists the cells of a worksheet file as an independent Excel reader sees them.

One line per non-empty cell in row and column order: "row,column number %.17g" or
"row,column text VALUE". A bare Excel 2.x stream has no code-page record, so the reader is told
the encoding.
"""
import sys

import xlrd


def main():
    book = xlrd.open_workbook(sys.argv[1], encoding_override="utf-8")
    sheet = book.sheet_by_index(0)
    for row in range(sheet.nrows):
        for column in range(sheet.ncols):
            cell = sheet.cell(row, column)
            if cell.ctype == xlrd.XL_CELL_NUMBER:
                print("%d,%d number %.17g" % (row, column, cell.value))
            elif cell.ctype == xlrd.XL_CELL_TEXT:
                print("%d,%d text %s" % (row, column, cell.value))


main()
