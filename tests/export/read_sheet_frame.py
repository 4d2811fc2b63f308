"""Prints the frame of each worksheet of an .xlsx workbook as openpyxl reads
it, one line per fact:

    sheet <name>
    freeze <top-left cell of the scrolling part, or None>
    filter <range of the autofilter, or None>
    width <column letter> <width in digits, without the writer's padding>
    bold <row> <1 or 0 per column, from column A>
"""
import sys
import warnings

import openpyxl

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    book = openpyxl.load_workbook(sys.argv[1])
for sheet in book.worksheets:
    print("sheet", sheet.title)
    print("freeze", sheet.freeze_panes)
    print("filter", sheet.auto_filter.ref)
    for letter in "ABCDE":
        print("width", letter, int(sheet.column_dimensions[letter].width))
    for row in range(1, min(sheet.max_row, 2) + 1):
        print("bold", row, " ".join("1" if sheet.cell(row, c).font.b else "0"
                                    for c in range(1, 6)))
