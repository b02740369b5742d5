#!/usr/bin/env python3
"""fact-survival.py DIR [F-VORN]: how many facts of the GEDCOM files in DIR
come back out of an import into an empty data set and the default export.

Counted are the level-1 facts of INDI and FAM records with the tags below
and the level-2 sub-lines NICK, NSFX, _MARNM, CAUS and AGE.  A fact comes
back when the exported file has a fact of the same tag for it, or a NOTE
(or a CONT of one) holding its value: the value as written, else its DATE,
else its PLAC, else the value of its first sub-line (the FILE of a picture
that points to an OBJE record).  A fact with none of them comes back only
by its tag.  A BAPM that the import took for the christening comes back
as a CHR with the same date and place: that counts as kept.

Three more forms in which the data set keeps a fact count as kept:
  - a RESI in the death block comes back as a DEAT dated "LIVING" (with
    its date, if it had one) and its place;
  - a CENS is a citation "DATE Census PLAC", a SOUR text of the export;
  - a fact with no value, date, place or sub-line ("1 DEAT Y") is kept
    when a NOTE line is its label ("Died", "Married to John Smith").
The data set keeps its texts in code page 437: a letter that it lacks
comes back without its accent (s for š), and the values are compared so;
the count of facts found only so is printed.
Prints the counts per tag and per file, and the lost facts.
"""
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

FACTS = set("BIRT DEAT MARR DIV CHR EVEN RESI OBJE ASSO NOTE RELI BAPM ENGA EDUC CENS ALIA "
            "HEAL DSCR ADOP ORDN NCHI GRAD WILL MARL ANUL MARC".split())
SUBS = set("_MARNM NSFX CAUS AGE NICK".split())
# The history line of a fact with nothing but its tag begins with its label.
LABELS = {"BIRT": "born", "DEAT": "died", "CHR": "christened", "BAPM": "baptized", "MARR": "married",
          "DIV": "divorced", "ENGA": "engaged", "ANUL": "marriage annulled", "MARC": "marriage contract",
          "MARL": "marriage licence", "ADOP": "adopted", "ORDN": "ordained", "GRAD": "graduated",
          "WILL": "will", "RESI": "residence", "CENS": "census", "EVEN": "event", "EDUC": "education",
          "RELI": "religion"}
LINE = re.compile(r"^\s*(\d+)\s+(@[^@]+@\s+)?(\S+)\s?(.*)$")


def lines_of(path):
    data = open(path, "rb").read()
    for enc in ("utf-8-sig", "utf-16", "cp1252"):
        try:
            text = data.decode(enc)
            if enc == "utf-16" and not data[:2] in (b"\xff\xfe", b"\xfe\xff"):
                continue
            break
        except UnicodeError:
            continue
    out = []
    for raw in re.split(r"\r\n|\r|\n", text):
        m = LINE.match(raw)
        if m:
            out.append((int(m.group(1)), m.group(3), m.group(4).strip(), (m.group(2) or "").strip()))
    return out


def norm(s):
    return re.sub(r"\s+", " ", s.replace("@", "|")).strip().lower()


def when_of(date, place):
    """The date and place of a fact as the export may spell them: no
    leading zeros, and of the place its first part that is not empty (the
    place memory gives a state its code), without accents."""
    date = re.sub(r"\b0+(\d)", r"\1", norm(fold(date)))
    parts = [p.strip() for p in norm(fold(place)).split(",") if p.strip()]
    return date, parts[0] if parts else ""


def facts_of(lines):
    """(tag, key) of every counted fact; NOTE of a record counts as a fact."""
    facts, record = [], None
    files, owner = {}, None   # the FILE of each level-0 OBJE record
    for level, tag, value, xref in lines:
        if level == 0:
            owner = xref if tag == "OBJE" else None
        elif owner and tag == "FILE":
            files.setdefault(owner, value)
    i = 0
    while i < len(lines):
        level, tag, value, xref = lines[i]
        if level == 0:
            record = tag
            i += 1
            continue
        if record in ("INDI", "FAM") and ((level == 1 and tag in FACTS) or (level == 2 and tag in SUBS)):
            date = place = other = ""
            j = i + 1
            while j < len(lines) and lines[j][0] > level:
                sub = lines[j][2]
                if lines[j][0] == level + 1 and not other and sub and not sub.startswith("@") and sub != "Y":
                    other = sub
                if lines[j][0] == level + 1 and lines[j][1] == "DATE" and not date:
                    date = lines[j][2]
                if lines[j][0] == level + 1 and lines[j][1] == "PLAC" and not place:
                    place = lines[j][2]
                j += 1
            v = value if value not in ("Y", "") and not value.startswith("@") else ""
            if tag == "OBJE" and value.startswith("@"):
                v = files.get(value, "")
            key = v or date or place or other
            facts.append((("FAM " if record == "FAM" and tag == "NOTE" else "") + tag, norm(key),
                          when_of(date, place)))
        i += 1
    return facts


def fold(s):
    """Without accents, as code page 437 texts come back."""
    s = unicodedata.normalize("NFKD", s)
    return "".join(c for c in s if not unicodedata.combining(c))


def notes_of(lines):
    """The lines of the NOTEs (CONC joined), and the SOUR texts."""
    texts, sources, inside = [], [], 0
    for level, tag, value, _ in lines:
        if tag == "NOTE":
            inside = level
            texts.append(value)
        elif tag == "CONT" and inside and level == inside + 1:
            texts.append(value)
        elif tag == "CONC" and inside and level == inside + 1:
            texts[-1] += value
        else:
            inside = 0
            if tag == "SOUR" and not value.startswith("@"):
                sources.append(value)
    return [norm(t) for t in texts], norm("\n".join(sources))


def measure(path, binary, work):
    data = os.path.join(work, "data")
    os.makedirs(data)
    out = os.path.join(work, "out.ged")
    subprocess.run([binary, "import", path, data], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    subprocess.run([binary, "export", data, out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    before, after = facts_of(lines_of(path)), lines_of(out)
    lines, sources = notes_of(after)
    notes = "\n".join(lines)
    folded, folded_sources = fold(notes), fold(sources)
    budget, christenings, living = {}, [], []
    for tag, _, when in facts_of(after):
        budget[tag] = budget.get(tag, 0) + 1
        if tag == "CHR":
            christenings.append(when)
        if tag == "DEAT" and when[0].startswith("living"):
            living.append(when)
    result, accents = {}, 0

    def kept_by_form(tag, key, when):
        date, place = when
        if tag == "BAPM" and when != ("", "") and when in christenings:
            christenings.remove(when)
            budget["CHR"] -= 1
            return True
        block = (("living " + date) if date else "living", place)
        if tag == "RESI" and when != ("", "") and block in living:
            living.remove(block)
            budget["DEAT"] -= 1
            return True
        return tag == "CENS" and fold(key) in folded_sources

    # Facts with a value first, then those with none, so that a fact with
    # nothing to find takes only what the others left.
    for tag, key, when in [f for f in before if f[1]] + [f for f in before if not f[1]]:
        got = result.setdefault(tag, [0, 0, []])
        got[0] += 1
        if key and key in notes:
            got[1] += 1
        elif key and fold(key) in folded:
            accents += 1
            got[1] += 1
        elif kept_by_form(tag, key, when):
            got[1] += 1
        elif budget.get(tag, 0) > 0:
            budget[tag] -= 1
            got[1] += 1
        elif not key and tag in LABELS and any(l == LABELS[tag] or l.startswith(LABELS[tag] + " ") for l in lines):
            lines.remove(next(l for l in lines if l == LABELS[tag] or l.startswith(LABELS[tag] + " ")))
            got[1] += 1
        else:
            got[2].append(key)
    return result, accents


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: fact-survival.py DIR [F-VORN]")
    binary = sys.argv[2] if len(sys.argv) == 3 else "f-vorn"
    totals, all_accents = {}, 0
    for name in sorted(os.listdir(sys.argv[1])):
        if not name.lower().endswith(".ged"):
            continue
        with tempfile.TemporaryDirectory() as work:
            result, accents = measure(os.path.join(sys.argv[1], name), binary, work)
        all_accents += accents
        n = sum(r[0] for r in result.values())
        b = sum(r[1] for r in result.values())
        print(f"{name}: {b} of {n} back")
        for tag, (count, back, lost) in sorted(result.items()):
            t = totals.setdefault(tag, [0, 0])
            t[0] += count
            t[1] += back
            for key in lost:
                print(f"  lost {tag} {key!r}")
    print("per tag:")
    for tag, (count, back) in sorted(totals.items()):
        print(f"  {tag:8} {back:5} of {count:5}")
    n = sum(t[0] for t in totals.values())
    b = sum(t[1] for t in totals.values())
    print(f"all: {b} of {n} back ({100.0 * b / n if n else 0:.1f} in 100), "
          f"{all_accents} of them found without accents")


main()
