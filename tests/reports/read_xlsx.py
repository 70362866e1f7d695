#!/usr/bin/python3
"""Prints a workbook as the report tests read it back: for every sheet its name, its
column widths and, cell by cell, the value, the openpyxl data type and whether the cell
is bold or wraps. Usage: read_xlsx.py FILE"""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheets = []
for ws in book.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            cells[c.coordinate] = {
                "v": c.value,
                "t": c.data_type,
                "bold": bool(c.font and c.font.b),
                "wrap": bool(c.alignment and c.alignment.wrap_text),
            }
    widths = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
    sheets.append({"name": ws.title, "max_row": ws.max_row, "widths": widths, "cells": cells})
json.dump(sheets, sys.stdout, ensure_ascii=False)
