"""Prints the XML of the first worksheet of an .xlsx workbook as stored."""
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as book:
    sys.stdout.write(book.read("xl/worksheets/sheet1.xml").decode("utf-8"))
