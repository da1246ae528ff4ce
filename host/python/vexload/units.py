"""The unit words of a file's axes, mapped to the unit names that OME-Zarr 0.4
(NGFF) allows, which are UDUNITS-2 names, and to the symbols of OME-XML.

    >>> vexload.units.ngff_unit("mm", "space")
    'millimeter'
    >>> vexload.units.ngff_unit("fr", "time") is None   # kept as a word only
    True

A word maps only on an axis of its kind: "s" is a time unit and stays a
word on a space axis; "m" is a metre, never a minute. Symbols are exact
("Mm" is a megametre, "MM" maps to nothing); spelt-out names, such as
"Millimetres", are taken in any case. Blanks around a word are ignored. The
micro sign may be the Latin-1 byte µ, the Greek letter mu, or either in
UTF-8 bytes read as Latin-1 (how a text of the file reads when it was
written in UTF-8), or the letter u.
"""

__all__ = ["SPACE_UNITS", "TIME_UNITS", "UNIT_WORDS", "ngff_unit", "ome_symbol"]

_PREFIXES = [  # (symbol, name) of the SI prefixes
    ("Y", "yotta"), ("Z", "zetta"), ("E", "exa"), ("P", "peta"), ("T", "tera"), ("G", "giga"), ("M", "mega"),
    ("k", "kilo"), ("h", "hecto"), ("da", "deca"), ("", ""), ("d", "deci"), ("c", "centi"), ("m", "milli"),
    ("\u00b5", "micro"), ("n", "nano"), ("p", "pico"), ("f", "femto"), ("a", "atto"), ("z", "zepto"),
    ("y", "yocto"),
]
# How the micro sign is written, besides the Latin-1 byte: the Greek letter
# mu, the letter u, and both signs' UTF-8 bytes read as Latin-1.
_MICRO_SPELLINGS = ("\u00b5", "\u03bc", "u", "\u00c2\u00b5", "\u00ce\u00bc")

SPACE_UNITS = ("angstrom", "attometer", "centimeter", "decimeter", "exameter", "femtometer", "foot", "gigameter",
               "hectometer", "inch", "kilometer", "megameter", "meter", "micrometer", "mile", "millimeter",
               "nanometer", "parsec", "petameter", "picometer", "terameter", "yard", "yoctometer", "yottameter",
               "zeptometer", "zettameter")
"""The units of space axes that OME-Zarr 0.4 allows."""

TIME_UNITS = ("attosecond", "centisecond", "day", "decisecond", "exasecond", "femtosecond", "gigasecond",
              "hectosecond", "hour", "kilosecond", "megasecond", "microsecond", "millisecond", "minute",
              "nanosecond", "petasecond", "picosecond", "second", "terasecond", "yoctosecond", "yottasecond",
              "zeptosecond", "zettasecond")
"""The units of time axes that OME-Zarr 0.4 allows."""


def _symbol_words(base, allowed):
    """{symbol: name} of the SI prefixes of a unit whose name is in allowed:
    "mm" for millimeter, with every spelling of the micro sign."""
    symbol, name = base
    words = {}
    for prefix_symbol, prefix_name in _PREFIXES:
        unit = prefix_name + name
        if unit not in allowed:
            continue
        spellings = _MICRO_SPELLINGS if prefix_symbol == "\u00b5" else (prefix_symbol,)
        for spelling in spellings:
            words[spelling + symbol] = unit
    return words


def _name_words(allowed, spellings):
    """{lower-case name: unit} of the units' names, their plurals and the
    given other spellings ("metre" for "meter")."""
    words = {}
    for unit in allowed:
        for written in {unit, *(unit.replace(a, b) for a, b in spellings if a in unit)}:
            words[written] = unit
            words[written + "s"] = unit
    return words


_SPACE_SYMBOLS = {**_symbol_words(("m", "meter"), SPACE_UNITS), "\u00c5": "angstrom", "\u00c3\u0085": "angstrom",
                  "in": "inch", "ft": "foot", "yd": "yard", "mi": "mile", "pc": "parsec"}
_SPACE_NAMES = {**_name_words(SPACE_UNITS, [("meter", "metre")]), "micron": "micrometer", "microns": "micrometer",
                "inches": "inch", "feet": "foot"}
_TIME_SYMBOLS = {**_symbol_words(("s", "second"), TIME_UNITS), "sec": "second", "msec": "millisecond",
                 "usec": "microsecond", "min": "minute", "h": "hour", "hr": "hour", "d": "day"}
_TIME_NAMES = {**_name_words(TIME_UNITS, []), "secs": "second"}

UNIT_WORDS = {
    "space": (_SPACE_SYMBOLS, _SPACE_NAMES),
    "time": (_TIME_SYMBOLS, _TIME_NAMES),
}
"""For each axis type, (symbols taken exactly, names taken in any case): each
a dict of word to unit name."""

# OME-XML's symbols (UnitsLength, UnitsTime) of the OME-Zarr names.
_OME_SYMBOLS = {
    **{prefix_name + "meter": prefix_symbol + "m" for prefix_symbol, prefix_name in _PREFIXES},
    **{prefix_name + "second": prefix_symbol + "s" for prefix_symbol, prefix_name in _PREFIXES},
    "angstrom": "\u00c5", "inch": "in", "foot": "ft", "yard": "yd", "mile": "mi", "parsec": "pc",
    "minute": "min", "hour": "h", "day": "d",
}


def ngff_unit(word, axis_type):
    """The OME-Zarr 0.4 unit name of a file's unit word on an axis of that
    type ("space" or "time"), or None when the word names no such unit."""
    symbols, names = UNIT_WORDS.get(axis_type, ({}, {}))
    word = word.strip()
    return symbols.get(word) or names.get(word.lower())


def ome_symbol(unit):
    """The OME-XML symbol of an OME-Zarr unit name: "\u00b5m" for micrometer."""
    return _OME_SYMBOLS[unit]
