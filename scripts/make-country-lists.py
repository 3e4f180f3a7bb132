#!/usr/bin/env python3
"""Makes the package's country lists.

One file per interface language, resources/Resources/Xml/Countries_<ll>.xml
for ru, en, de and uk: the document element "r" holds "is", which holds one
"i" element per country in display order (sorted by name in the file's
language), with the attributes
  c  the international dialling code's digits
  d  the country's name in the file's language
  i  the ISO 3166-1 two-letter code in lower case (also the flag's name)
Names come from Debian's iso-codes (/usr/share/iso-codes/json/iso_3166-1.json
and its translations, the iso_3166-1 gettext domain); dialling codes from the
hand-written table scripts/country-calling-codes.txt. Countries without a
dialling code in the table are left out.
Run from anywhere: scripts/make-country-lists.py
"""
import gettext
import json
import os
import unicodedata
from xml.sax.saxutils import quoteattr

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
ISO = "/usr/share/iso-codes/json/iso_3166-1.json"
CODES = os.path.join(ROOT, "scripts", "country-calling-codes.txt")
OUT = os.path.join(ROOT, "resources", "Resources", "Xml")
LANGUAGES = ["ru", "en", "de", "uk"]
# Names iso-codes changed after its translations were made: the former name
# is tried when the current one has no translation.
FORMER_NAMES = {"Türkiye": "Turkey"}


def read_codes():
    codes = {}
    with open(CODES, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            alpha2, digits = line.split()
            if not (len(alpha2) == 2 and alpha2.isascii() and alpha2.islower()):
                raise SystemExit("bad country code: " + line)
            if not digits.isdigit():
                raise SystemExit("bad dialling code: " + line)
            codes[alpha2] = digits
    return codes


def sort_key(name):
    # Letters first by their base letter, so accented names sit with their
    # base letter ("Österreich" with "O").
    base = unicodedata.normalize("NFKD", name)
    return ("".join(c for c in base if not unicodedata.combining(c)).casefold(), name)


def main():
    countries = json.load(open(ISO, encoding="utf-8"))["3166-1"]
    codes = read_codes()
    known = {c["alpha_2"].lower() for c in countries}
    unknown = sorted(set(codes) - known)
    if unknown:
        raise SystemExit("not ISO 3166-1 codes: " + " ".join(unknown))
    os.makedirs(OUT, exist_ok=True)
    for lang in LANGUAGES:
        if lang == "en":
            tr = gettext.NullTranslations()
        else:
            tr = gettext.translation("iso_3166-1", "/usr/share/locale", languages=[lang])
        rows = []
        for c in countries:
            alpha2 = c["alpha_2"].lower()
            if alpha2 not in codes:
                continue
            english = c.get("common_name", c["name"])
            name = tr.gettext(english)
            if name == english and "common_name" in c:
                name = tr.gettext(c["name"])
            if name == english and english in FORMER_NAMES and lang != "en":
                former = FORMER_NAMES[english]
                if tr.gettext(former) != former:
                    name = tr.gettext(former)
            rows.append((sort_key(name), name, alpha2, codes[alpha2]))
        rows.sort()
        lines = ['<?xml version="1.0" encoding="utf-8"?>', "<r>", " <is>"]
        for _, name, alpha2, code in rows:
            lines.append("  <i c=%s d=%s i=%s/>" % (quoteattr(code), quoteattr(name), quoteattr(alpha2)))
        lines += [" </is>", "</r>", ""]
        with open(os.path.join(OUT, "Countries_%s.xml" % lang), "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(lines))


if __name__ == "__main__":
    main()
