#!/usr/bin/env python3
"""Writes sample_estimate.prn: the printout of the sample estimate of
tests/filing/estimate_fixture.cpp on the fixture rate card, built line by line
from the printed estimate's layouts (independently of the program)."""
import os

names = {1: "Producer", 2: "Director", 4: "Camera Operator", 20: "Grip",
         21: "One Inch Tape", 22: "Betacam SP", 41: "Studio A", 81: "Remote Truck",
         101: "Online Edit", 120: "Audio Sweetening"}
# line: (rate, units, number, amount)
lines = {1: (450, 2, 1, 900), 2: (650, 2, 1, 1300), 4: (325.5, 2, 2, 1302), 20: (150, 0, 0, 0),
         21: (45, 10, 0, 450), 22: (38.75, 4, 0, 155), 41: (1200, 1, 2, 2400),
         61: (12, 3, 1, 36), 81: (2500, 40, 1, 100000), 101: (275, 8, 1, 2200), 120: (95, 6, 1, 570)}
totals = [3502, 605, 2400, 36, 100000, 2770]
misc = [("Catering", 350), ("", 25), ("Location permit", 120), ("X", 0)] + [("", 0)] * 6
misc_total, estimate_total = 495, 109808

project, client = "ACME SPRING CAMPAIGN", "Acme Productions"
address = ["12 Main Street", "Suite 4", "Springfield"]
contact, phone = "John Smith", "(555) 123-4567"
remarks = ["Two day shoot", "Client supplies props", ""]
estimate_date, start, completion = "Tue., Dec. 22, 2026", "Mon., Jan.  4, 2027", "Fri., Jan. 15, 2027"
by = "Mary Jones"

out = []
def line(text=""): out.append(text + "\r\n")
def num(v, w, d): return f"{v:{w}.{d}f}"
def centred(t): return " " * ((80 - len(t)) // 2) + t
def rule(): line("-" * 80)
FF = "\f"

def heading(page, heads):
    line(" " * 30 + "PRODUCTION ESTIMATE" + " " * 19 + f"Page {page} of 4")
    rule(); line(centred(project)); line(centred(client)); line(centred(estimate_date)); rule(); line()
    if heads:
        line("     ITEM" + " " * 43 + "RATE    " + "UNITS   " + "NO.   " + "AMOUNT"); line()

def category(first, tape):
    for i in range(first, first + 20):
        rate, units, number, amount = lines.get(i, (0, 0, 0, 0))
        text = names.get(i, "").ljust(45) + " " * 5 + num(rate, 6, 2)
        if tape:
            text += " " * 10 + num(units, 4, 0)
        else:
            text += " " * 3 + num(units, 4, 0) + " " * 3 + num(number, 4, 0)
        line(text + " " * 3 + num(amount, 6, 2))

line(" " * 30 + "PRODUCTION ESTIMATE")
for _ in range(25): line()
line(centred(project)); line()
line(centred(client))
for a in address: line(centred(a))
line(); line(centred(contact)); line(centred(phone)); line()
line(centred(estimate_date)); line(); line(centred(by)); line(FF)

heading(1, True); line("     PERSONNEL"); category(1, False)
line("     TAPE STOCK"); category(21, True); line("     NOTES:"); line(FF)
heading(2, True); line("     PRODUCTION FACILITIES"); category(41, False)
line("     DUPLICATING & TRANSFER"); category(61, False); line("     NOTES:"); line(FF)
heading(3, True); line("     REMOTE PRODUCTION"); category(81, False); line()
line("     POST PRODUCTION"); category(101, False); line("     NOTES:"); line(FF)

heading(4, False)
line("     MISCELLANEOUS")
for text, amount in misc:
    if text in ("x", "X"):
        continue
    line(text.ljust(55) + " " * 18 + num(amount, 6, 2))
rule(); line(); line("     ESTIMATE SUMMARY")
labels = ["Personnel", "Tape Stock", "Production Facilities", "Duplicating & Transfer",
          "Remote Production", "Post Production"]
for label, total in zip(labels, totals):
    line(label.ljust(25) + " " * 44 + num(total, 8, 2))
line("Miscellaneous".ljust(25) + " " * 44 + num(misc_total, 8, 2))
line(); line("ESTIMATED TOTAL".ljust(25) + " " * 44 + num(estimate_total, 8, 2)); line()
rule(); line(); line("     REMARKS")
for r in remarks: line(" " * 10 + r)
line(); rule(); line()
line("          Estimated start date:  " + start)
line("     Estimated completion date:  " + completion)
line(); line(); line("     " + "_" * 30); line("     " + by)
line(); line(); line("     " + "_" * 30); line("     " + client)
out.append(FF)

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "sample_estimate.prn"), "wb") as f:
    f.write("".join(out).encode("ascii"))
