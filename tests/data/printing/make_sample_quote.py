#!/usr/bin/env python3
"""Writes sample_quote.prn: the client quote of the sample estimate of
tests/estimate/estimate_fixture.cpp on the fixture card's item names, under
the letterhead CQ-LETTERHEAD.TXT beside this script, built line by line from
the quote's layout (independently of the program). Code page 437, CR LF."""
import os

names = {1: "Producer", 2: "Director", 4: "Camera Operator", 20: "Grip",
         21: "One Inch Tape", 22: "Betacam SP", 41: "Studio A", 81: "Remote Truck",
         101: "Online Edit", 120: "Audio Sweetening"}
# line: (rate, units, number, amount); only lines with an amount are quoted
lines = {1: (450, 2, 1, 900), 2: (650, 2, 1, 1300), 4: (325.5, 2, 2, 1302), 20: (150, 0, 0, 0),
         21: (45, 10, 0, 450), 22: (38.75, 4, 0, 155), 41: (1200, 1, 2, 2400),
         61: (12, 3, 1, 36), 81: (2500, 40, 1, 100000), 101: (275, 8, 1, 2200), 120: (95, 6, 1, 570)}
categories = [("PERSONNEL", "Personnel", True), ("TAPE STOCK", "Tape Stock", False),
              ("PRODUCTION FACILITIES", "Production Facilities", True),
              ("DUPLICATING & TRANSFER", "Duplicating & Transfer", True),
              ("REMOTE PRODUCTION", "Remote Production", True), ("POST PRODUCTION", "Post Production", True)]
totals = [3502, 605, 2400, 36, 100000, 2770]
misc = [("Catering", 350), ("", 25), ("Location permit", 120), ("X", 0)] + [("", 0)] * 6
misc_total, estimate_total = 495, 109808

here = os.path.dirname(os.path.abspath(__file__))
head = {"address": [], "closing": []}
for raw in open(os.path.join(here, "CQ-LETTERHEAD.TXT"), encoding="utf-8"):
    raw = raw.strip()
    if not raw or raw.startswith("#"):
        continue
    key, value = raw.split(":", 1)
    value = value.strip()
    if key in ("address", "closing"):
        head[key].append(value)
    else:
        head[key] = value

out = []
def line(text=""): out.append(text + "\r\n")
def money(v, w): return f"{v:{w}.2f}"
def figure(label, v): return " " * (68 - len(label)) + label + " " + money(v, 11)
def shortest(v): return f"{v:g}"

line(head["company"])
for a in head["address"]: line(a)
line("    ".join(["Phone " + head["phone"], head["email"], head["web"]]))
line("=" * 80)
tag = "Page 1 of 1"
line("QUOTATION" + " " * (80 - 9 - len(tag)) + tag)
project = "ACME SPRING CAMPAIGN"
line(" " * ((80 - len(project)) // 2) + project)
line()
left = ["Client:      Acme Productions", "Contact:     John Smith", "Phone:       (555) 123-4567",
        "Address:     12 Main Street", " " * 13 + "Suite 4", " " * 13 + "Springfield"]
right = ["Quote date: Tue., Dec. 22, 2026", "Start:      Mon., Jan.  4, 2027",
         "Completion: Fri., Jan. 15, 2027", "Prepared by Mary Jones"]
for i, text in enumerate(left):
    line((text.ljust(43) + right[i]) if i < len(right) else text)
line()
line("Item".ljust(42) + "Rate".rjust(10) + "Units".rjust(8) + "No.".rjust(8) + "Amount".rjust(12))
line("-" * 80)
for k, (printed_head, label, has_number) in enumerate(categories):
    priced = [s for s in range(20 * k + 1, 20 * k + 21) if s in lines and lines[s][3] != 0]
    if not priced:
        continue
    line(printed_head)
    for s in priced:
        rate, units, number, amount = lines[s]
        text = "  " + names.get(s, f"Item {s}").ljust(40) + money(rate, 10) + shortest(units).rjust(8)
        text += shortest(number).rjust(8) if has_number else " " * 8
        line(text + " " + money(amount, 11))
    line(figure(label + " subtotal", totals[k]))
    line()
line("MISCELLANEOUS")
for text, amount in misc:
    if text in ("X", "x") or amount == 0:
        continue
    line("  " + (text or "Miscellaneous").ljust(66) + money(amount, 12))
line(figure("Miscellaneous subtotal", misc_total))
line()
line("=" * 80)
line(figure("TOTAL", estimate_total))
line("=" * 80)
line()
line("Remarks:")
line("  Two day shoot")
line("  Client supplies props")
line()
for c in head["closing"]:
    line(c)
text = "".join(out) + "\f"
with open(os.path.join(here, "sample_quote.prn"), "wb") as f:
    f.write(text.encode("cp437"))
