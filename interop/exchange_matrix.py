"""The exchange matrix: dbftool against the peers, cell by cell.

A cell is a writer, the kind of table it writes, the code page its texts are in and the field
types it holds. Every table is made in the test itself:
  - a peer writes it (python3-dbf, GDAL's ogr2ogr from a CSV, Perl's XBase, shapelib's dbfcreate
    and dbfadd), then each value that `dbftool dump` gives (as stored, --typed and --format csv)
    must be python3-dbfread's reading of the same file, every memo its text, and `dbftool check`
    finds the table clean;
  - dbftool creates it and appends to it, then python3-dbfread, GDAL and XBase read back the
    values written, and `dump --typed | append --typed` into a table of the same structure gives
    the same record bytes.
A failing cell names its writer, kind, code page and field, the record and both values.

The cells are the tables below (PEER_CELLS, OUR_CELLS); run with peers_test.py:
    /usr/bin/python3 interop/peers_test.py --dbftool build/dbftool/dbftool ExchangeMatrixTest
"""

import base64
import collections
import csv
import datetime
import io
import json
import os
import shutil
import subprocess
import tempfile
import unittest
from decimal import Decimal

from peer_tools import XBASE_PEER, find_file, have_module, have_xbase, run

DBFTOOL = None  # set by peers_test.py from its command line

# ------------------------------------------------------------------------------------- values

# Two texts of a character field in each code page that the cells use, with letters of the page
# beyond ASCII; iso8859-1 holds those that code page 1252 has in the same place (python3-dbfread
# reads byte 29 57h as 1252, dbftool as ISO 8859-1, as GDAL and shapelib mean it).
PAGE_TEXTS = {
    'cp437': ('Café crème', 'Zoë à Noël ½'),
    'cp850': ('Ångström Øre', 'façade ÿ Þ'),
    'cp852': ('Łódź Kraków', 'Žluťoučký kůň'),
    'cp866': ('Привет Ёлка', 'Съешь ещё'),
    'cp1250': ('Zażółć gęślą', 'Příliš kůň'),
    'cp1251': ('Щука и Ёж', 'Съешь ещё №5'),
    'cp1252': ('Œuvre naïve €5', '“dit” — Ÿ'),
    'iso8859-1': ('Café crème', 'Zoë à Noël ½'),
    'utf-8': ('Café Привет', 'Łódź €5'),
}
PAGES = ['cp437', 'cp850', 'cp852', 'cp866', 'cp1250', 'cp1251', 'cp1252']


def texts_of(page):
    """The texts of a character field, record by record: two of the page, an empty one and one
    that fills the field."""
    first, second = PAGE_TEXTS[page]
    return [first, second, '', 'x' * 20]


def memos_of(page):
    """The memo texts, record by record; None is a record without memo."""
    first, second = PAGE_TEXTS[page]
    return [first + '\r\n' + second, second * 40 + '\r\n' + first, None, 'a' * 700]


Column = collections.namedtuple('Column', 'name type width decimals values')


def columns(page):
    """The fields a cell may hold, by type letter, each with its value for the four records of
    every table (the second one deleted where the writer deletes). None is a blank field."""
    return {
        'C': Column('NAME', 'C', 20, 0, texts_of(page)),
        'N': Column('QTY', 'N', 10, 2, [Decimal('3.50'), Decimal('-12.25'), None,
                                        Decimal('1234567.89')]),
        'N0': Column('COUNT', 'N', 6, 0, [12, -3, None, 999999]),
        'F': Column('RATE', 'F', 12, 4, [Decimal('-7.1234'), Decimal('0.5000'), None,
                                         Decimal('1000000.0000')]),
        'D': Column('DAY', 'D', 8, 0, [datetime.date(2024, 5, 17), datetime.date(1999, 12, 31),
                                       None, datetime.date(2000, 2, 29)]),
        'L': Column('OK', 'L', 1, 0, [True, False, None, True]),
        'M': Column('NOTE', 'M', 10, 0, memos_of(page)),
        # Visual FoxPro's binary fields, and the binary memos of both FoxPro kinds.
        'Y': Column('CUR', 'Y', 8, 4, [Decimal('12.3456'), Decimal('-99.5'), None,
                                       Decimal('123456789.0001')]),
        'B': Column('DBL', 'B', 8, 0, [1.25, -0.1, None, 1e300]),
        # python3-dbf refuses 2147483647 and -2147483648 (its bounds are one short).
        'I': Column('CNT', 'I', 4, 0, [-7, 2147483646, None, -2147483647]),
        'T': Column('WHEN', 'T', 8, 0, [datetime.datetime(2024, 5, 17, 13, 45, 6),
                                        datetime.datetime(1999, 12, 31, 23, 59, 59), None,
                                        datetime.datetime(2000, 2, 29, 0, 0, 0)]),
        'P': Column('PIC', 'P', 10, 0, [b'\x00\x01bin', bytes(range(256)) * 3, None, b'x']),
        'G': Column('GEN', 'G', 10, 0, [b'gen\xff', b'\x00' * 100, None, b'ole']),
    }


ROWS = 4
DELETED_ROW = 1  # the row that writers able to delete a record delete

Cell = collections.namedtuple('Cell', 'writer kind codepage types version')
# writer: the peer; kind: what it calls the kind of table; codepage: the one its texts are in
# (as Python names it); types: the type letters of columns(); version: the version byte the
# table must have.


# The writers that store a blank number as asterisks and a blank date as eight zeros (shapelib's
# and GDAL's null): their cells hold a zero and a date in place of these blanks, as dbftool reads
# asterisks as no number and its CSV writes eight zeros as 0000-00-00.
WRITERS_WITHOUT_BLANKS = ('shapelib', 'ogr2ogr')


def cell_columns(cell):
    """The cell's fields with their values."""
    all_columns = columns(cell.codepage)
    chosen = [all_columns[t] for t in cell.types]
    if cell.writer not in WRITERS_WITHOUT_BLANKS:
        return chosen
    stand_in = {'N': 0, 'F': 0, 'D': datetime.date(1970, 1, 1)}
    return [c._replace(values=[stand_in[c.type] if v is None else v for v in c.values])
            if c.type in stand_in else c for c in chosen]


def memo_names(cell):
    return [c.name for c in cell_columns(cell) if c.type == 'M']


def field_spec(name, ftype, width, decimals):
    """A field as `dbftool create` takes it: the width of the types that have one."""
    if ftype in 'CNF':
        return '%s:%s:%d:%d' % (name, ftype, width, decimals)
    return '%s:%s' % (name, ftype)


def specs_of_table(path, types):
    """The fields of the types `types` of a table as `dbftool create` takes them, as dbfread
    reads its header."""
    import dbfread
    return [field_spec(f.name, f.type, f.length, f.decimal_count)
            for f in dbfread.DBF(path, load=False).fields if f.type in types]


def cell_name(cell):
    return '%s %s (%02Xh) %s' % (cell.writer, cell.kind, cell.version, cell.codepage)


# ------------------------------------------------------------------------------------ writers

def have_peer(writer):
    return {
        'python3-dbf': lambda: have_module('dbf'),
        'ogr2ogr': lambda: bool(shutil.which('ogr2ogr')),
        'XBase': have_xbase,
        'shapelib': lambda: bool(shutil.which('dbfcreate') and shutil.which('dbfadd')),
    }[writer]()


def write_with_dbf(cell, directory):
    import dbf
    cols = cell_columns(cell)
    specs = []
    for c in cols:
        if c.type in 'NF':
            specs.append('%s %s(%d,%d)' % (c.name, c.type, c.width, c.decimals))
        elif c.type == 'C':
            specs.append('%s C(%d)' % (c.name, c.width))
        else:  # D, L, the memos and Visual FoxPro's fixed widths
            specs.append('%s %s' % (c.name, c.type))
    path = os.path.join(directory, 'peer.dbf')
    table = dbf.Table(path, '; '.join(specs), dbf_type=cell.kind, codepage=cell.codepage)
    table.open(dbf.READ_WRITE)
    for row in range(ROWS):
        values = []
        for c in cols:
            value = c.values[row]
            if c.type == 'M' and value is None:
                value = ''
            elif isinstance(value, Decimal) and c.type != 'Y':
                value = float(value)
            values.append(value)
        table.append(tuple(values))
        if row == DELETED_ROW:
            dbf.delete(table[-1])
    table.close()
    return path


def write_with_xbase(cell, directory):
    cols = cell_columns(cell)
    records = []
    for row in range(ROWS):
        values = []
        for c in cols:
            value = c.values[row]
            if isinstance(value, datetime.date):
                value = value.strftime('%Y%m%d')
            elif isinstance(value, Decimal):
                value = float(value)
            values.append(value)
        records.append({'deleted': row == DELETED_ROW, 'values': values})
    spec = json.dumps({'fields': [[c.name, c.type, c.width, c.decimals] for c in cols],
                       'records': records})
    path = os.path.join(directory, 'peer.dbf')
    run(['perl', XBASE_PEER, 'write', path, '0x%02x' % cell.version], spec.encode('utf-8'))
    return path


def write_with_shapelib(cell, directory):
    cols = cell_columns(cell)
    base = os.path.join(directory, 'peer')
    args = ['dbfcreate', base]
    for c in cols:
        if c.type == 'C':
            args += ['-s', c.name, str(c.width)]
        else:
            args += ['-n', c.name, str(c.width), str(c.decimals)]
    run(args)
    for row in range(ROWS):
        # shapelib stores the bytes it is given.
        run(['dbfadd', base] + [str(c.values[row]).encode(cell.codepage) for c in cols])
    return base + '.dbf'


# The CSV types that GDAL turns into each dBASE field type.
GDAL_CSV_TYPES = {'C': 'String(%d)', 'N0': 'Integer(%d)', 'N': 'Real(%d.%d)', 'D': 'Date'}


def write_with_ogr2ogr(cell, directory):
    cols = cell_columns(cell)
    source = os.path.join(directory, 'source.csv')
    with open(source, 'w', encoding='utf-8', newline='') as f:
        out = csv.writer(f, lineterminator='\r\n')
        out.writerow([c.name for c in cols])
        for row in range(ROWS):
            out.writerow(['' if c.values[row] is None else str(c.values[row]) for c in cols])
    types = []
    for key, c in zip(cell.types, cols):
        form = GDAL_CSV_TYPES[key]
        types.append('"%s"' % (form % ((c.width, c.decimals) if key == 'N' else (c.width,))
                               if '%' in form else form))
    with open(os.path.join(directory, 'source.csvt'), 'w') as f:
        f.write(','.join(types) + '\n')
    path = os.path.join(directory, 'peer.dbf')
    # The kind is the layer creation option that names the encoding, or 'default'.
    options = ['-lco', cell.kind] if cell.kind.startswith('ENCODING=') else []
    run(['ogr2ogr', '-f', 'ESRI Shapefile'] + options + [path, source])
    return path


WRITERS = {
    'python3-dbf': write_with_dbf,
    'XBase': write_with_xbase,
    'shapelib': write_with_shapelib,
    'ogr2ogr': write_with_ogr2ogr,
}

# Every table a peer writes that dbftool reads, by writer, kind and code page, with every field
# type that the writer writes in that kind.
ALL_TYPES = ['C', 'N', 'N0', 'F', 'D', 'L', 'M']
FOXPRO_TYPES = ALL_TYPES + ['P', 'G']
VISUAL_FOXPRO_TYPES = FOXPRO_TYPES + ['Y', 'B', 'I', 'T']
PEER_CELLS = [
    Cell('python3-dbf', kind, 'cp437', ALL_TYPES[:-1], 0x03) for kind in ('db3', 'clp')
] + [
    Cell('python3-dbf', kind, page, ALL_TYPES, 0x83) for kind in ('db3', 'clp') for page in PAGES
] + [
    Cell('python3-dbf', 'fp', page, FOXPRO_TYPES, 0xF5) for page in PAGES
] + [
    Cell('python3-dbf', 'vfp', page, VISUAL_FOXPRO_TYPES, 0x30) for page in PAGES
] + [
    # XBase leaves byte 29 00h: dbftool reads code page 437.
    Cell('XBase', '03h', 'cp437', ALL_TYPES[:-1], 0x03),
    Cell('XBase', '83h', 'cp437', ALL_TYPES, 0x83),
    Cell('XBase', '8Bh', 'cp437', ALL_TYPES, 0x8B),
    # and dBASE IV as it writes it: 04h, 84h with a memo file, 32-byte descriptors.
    Cell('XBase', '04h', 'cp437', ALL_TYPES[:-1], 0x04),
    Cell('XBase', '84h', 'cp437', ALL_TYPES, 0x84),
    # shapelib marks its tables 57h.
    Cell('shapelib', '03h', 'iso8859-1', ['C', 'N', 'N0'], 0x03),
    # GDAL writes a character, integer, real and date field of each CSV column the .csvt types;
    # by default a 57h table, with an ENCODING option a .cpg that names it.
    Cell('ogr2ogr', 'default', 'iso8859-1', ['C', 'N', 'N0', 'D'], 0x03),
    Cell('ogr2ogr', 'ENCODING=CP437', 'cp437', ['C', 'N', 'N0', 'D'], 0x03),
    Cell('ogr2ogr', 'ENCODING=UTF-8', 'utf-8', ['C', 'N', 'N0', 'D'], 0x03),
]

# ----------------------------------------------------------------------------------- readings


def dbfread_encoding(path, written):
    """The code page dbfread is to read with: the one the table's byte 29 names, unless it has a
    .cpg (which dbfread does not look for) or names none (XBase leaves it 0), when it is the one
    the writer wrote its texts in."""
    with open(path, 'rb') as f:
        declared = f.read(32)[29]
    base = os.path.splitext(path)[0]
    if declared == 0 or any(os.path.exists(base + ext) for ext in ('.cpg', '.CPG')):
        return written
    return None


def read_with_dbfread(path, encoding, raw=False):
    """The live records and the deleted ones as dbfread gives them, each in file order, its memos
    less what it adds to them: in the second block format (8Bh, 84h) dbfread 2.0.7 takes the length
    field (text + 8) as the length of the text, so it reads the 8 bytes past the text too (zeros,
    or the start of the next memo's block)."""
    import dbfread
    table = dbfread.DBF(path, encoding=encoding, char_decode_errors='surrogateescape',
                        load=True, raw=raw)
    live, dead = list(table.records), list(table.deleted)
    # dbfread reads every .dbt but 83h's in the second format.
    memo_file = table.memofilename or ''
    second_format = table.header.dbversion != 0x83 and memo_file.lower().endswith('.dbt')
    if second_format and not raw:
        memos = [f.name for f in table.fields if f.type == 'M']
        for record in live + dead:
            for name in memos:
                if record[name] is not None:
                    stored = record[name].encode(table.encoding, 'surrogateescape')[:-8]
                    record[name] = stored.decode(table.encoding, 'surrogateescape')
    return live, dead


def in_file_order(dumped, live, dead):
    """Pairs each dumped record with dbfread's reading of it: dbfread gives the live records and
    the deleted ones apart, each in file order."""
    live, dead = iter(live), iter(dead)
    return [(record, next(dead) if record['deleted'] else next(live)) for record in dumped]


def dumped_memo(text):
    """A memo text as dbftool gives it: each hard line end (CR LF) a newline."""
    return None if text is None else text.replace('\r\n', '\n')


def as_number(value):
    """A typed or read number as an exact decimal, whatever the reader gave it as."""
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, (int, Decimal)):
        return Decimal(value)
    if isinstance(value, float):
        return Decimal(repr(value))
    return value  # a text: no number


def csv_number(text):
    """A number of dbftool's CSV as an exact decimal, None for an empty text, the text itself
    for one that is no number."""
    if not text:
        return None
    try:
        return Decimal(text)
    except ArithmeticError:
        return text


def same_number(ours, theirs):
    a, b = as_number(ours), as_number(theirs)
    if isinstance(a, Decimal) and isinstance(b, Decimal):
        return a == b
    return a is None and b is None


def same_datetime(text, theirs):
    """Whether dbftool's YYYY-MM-DDTHH:MM:SS.mmm is dbfread's datetime (None both for none)."""
    if text is None or theirs is None:
        return text is None and theirs is None
    return datetime.datetime.fromisoformat(text) == theirs


def same_bytes(ours, theirs):
    """Whether dbftool's base64 of binary data ({"base64": ...} or its text) is dbfread's bytes."""
    if isinstance(ours, dict):
        ours = ours.get('base64')
    if ours is None or theirs is None:
        return ours is None and theirs is None
    return base64.b64decode(ours, validate=True) == theirs


def typed_equal(column, ours, theirs):
    """Whether the value of `dump --typed` is dbfread's value of the field."""
    ftype = column.type
    if ftype in 'NFYB':
        return same_number(ours, theirs)
    if ftype == 'I':
        return type(ours) is int and ours == theirs
    if ftype == 'T':
        return same_datetime(ours, theirs)
    if ftype in 'PG':
        return same_bytes(ours, theirs)
    if ftype == 'D':
        return ours == (theirs.isoformat() if theirs is not None else None)
    if ftype == 'L':
        return ours is theirs
    if ftype == 'M':
        return ours == dumped_memo(theirs)
    return ours == theirs


CSV_LOGICALS = {'T': True, 'Y': True, 't': True, 'y': True, 'F': False, 'N': False,
                'f': False, 'n': False, '?': None, '': None}


def csv_equal(column, ours, theirs):
    """Whether the value of `dump --format csv` (a text) is dbfread's value of the field."""
    ftype = column.type
    if ftype in 'NFYBI':
        return same_number(csv_number(ours), theirs)
    if ftype == 'T':
        return same_datetime(ours or None, theirs)
    if ftype in 'PG':  # CSV has no null: none and no bytes are both ''
        return same_bytes(ours or None, theirs or None)
    if ftype == 'D':
        return ours == (theirs.isoformat() if theirs is not None else '')
    if ftype == 'L':
        return ours in CSV_LOGICALS and CSV_LOGICALS[ours] is theirs
    if ftype == 'M':
        return ours == (dumped_memo(theirs) or '')
    return ours == theirs


def dump(table, *options):
    out = run([DBFTOOL, 'dump', table] + list(options)).decode('utf-8')
    if '--format' in options:
        return list(csv.DictReader(io.StringIO(out, newline='')))
    return [json.loads(line, parse_float=Decimal) for line in out.splitlines()]


class MatrixCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='dbftool-matrix-')
        self.addCleanup(shutil.rmtree, self.dir)

    def cell_dir(self, label):
        path = os.path.join(self.dir, ''.join(c if c.isalnum() else '_' for c in label))
        os.mkdir(path)
        return path

    def check_values(self, label, column, pairs, equal, form, peer='dbfread', recnos=None):
        """Each record's value of the column in `pairs` (ours, theirs) is the same by `equal`;
        else the failure names the cell, the field, the records (their numbers in the file,
        `recnos` when not all are there) and both values."""
        recnos = recnos or range(1, len(pairs) + 1)
        wrong = ['record %d: dbftool %r, %s %r' % (n, ours, peer, theirs)
                 for n, (ours, theirs) in zip(recnos, pairs)
                 if not equal(column, ours, theirs)]
        self.assertFalse(wrong, '%s: field %s (%s %d.%d), %s:\n  %s' % (
            label, column.name, column.type, column.width, column.decimals, form,
            '\n  '.join(wrong)))


# ------------------------------------------------------------------------ peers write, we read

@unittest.skipUnless(have_module('dbfread'),
                     'python3-dbfread is not installed (apt-get install python3-dbfread)')
class ExchangeMatrixTest(MatrixCase):
    """Both directions of the matrix; a peer that is not installed leaves its cells out."""

    def test_dbftool_reads_every_peer_table_as_dbfread_does(self):
        ran = 0
        for cell in PEER_CELLS:
            if not have_peer(cell.writer):
                continue
            ran += 1
            label = cell_name(cell)
            with self.subTest(cell=label):
                self.check_peer_table(cell, label)
        if ran == 0:
            self.skipTest('no writer of the matrix is installed')

    def check_peer_table(self, cell, label):
        path = WRITERS[cell.writer](cell, self.cell_dir(label))
        with open(path, 'rb') as f:
            self.assertEqual(f.read(1)[0], cell.version, '%s: version byte' % label)
        table = path[:-4]
        encoding = dbfread_encoding(path, cell.codepage)
        cols = cell_columns(cell)
        live, dead = read_with_dbfread(path, encoding)
        raw_live, raw_dead = read_with_dbfread(path, encoding, raw=True)
        self.assertEqual(len(live) + len(dead), ROWS, '%s: dbfread read the table' % label)

        stored = dump(table)
        typed = dump(table, '--typed')
        as_csv = dump(table, '--format', 'csv', '--deleted')
        self.assertEqual(len(stored), ROWS, label)
        self.assertEqual(len(typed), ROWS, label)
        self.assertEqual(len(as_csv), ROWS, label)
        self.assertEqual([r['deleted'] for r in stored], [r['deleted'] for r in typed], label)
        self.assertEqual([r['_deleted'] == 'T' for r in as_csv],
                         [r['deleted'] for r in stored], label)
        pairs = in_file_order(stored, live, dead)
        raw_pairs = in_file_order(stored, raw_live, raw_dead)
        for column in cols:
            with self.subTest(field=column.name):
                self.check_peer_column(label, cell.codepage, column, stored, typed, as_csv,
                                       pairs, raw_pairs)
        self.check_clean(label, path)

    def check_clean(self, label, path):
        """dbftool check finds no problem: its warnings (content that reads anyway, FoxPro's
        missing end mark) are allowed."""
        check = subprocess.run([DBFTOOL, 'check', path], capture_output=True)
        lines = check.stdout.decode().splitlines()
        self.assertEqual(check.returncode, 0, '%s: %s' % (label, lines))
        self.assertTrue(lines and lines[-1].startswith('%s: clean' % path), '%s: %s' % (label, lines))
        self.assertEqual([l for l in lines[:-1] if ': warning: ' not in l], [], label)

    def check_peer_column(self, label, page, column, stored, typed, as_csv, pairs, raw_pairs):
        name = column.name
        width = len(raw_pairs[0][1][name])
        if column.type in 'IBYT':
            # Binary fields are shown as the text their bytes stand for, as in CSV.
            self.check_values(label, column, [
                (r['fields'][name], theirs[name]) for r, theirs in pairs],
                csv_equal, 'dump (as stored)')
        elif column.type in 'MPG' and width == 4:
            # A Visual FoxPro memo field: its block number, 4 bytes, in decimal ('' for none).
            self.check_values(label, column, [
                (r['fields'][name], theirs[name]) for r, theirs in raw_pairs],
                lambda c, a, b: a == (str(int.from_bytes(b, 'little')) if any(b) else ''),
                'dump (as stored)')
        else:
            self.check_values(label, column, [
                (r['fields'][name].encode(page), theirs[name])
                for r, theirs in raw_pairs], lambda c, a, b: a == b, 'dump (as stored)')
        if column.type == 'M':
            self.check_values(label, column, [
                (r['memos'].get(name), theirs[name]) for r, theirs in pairs],
                lambda c, a, b: a == dumped_memo(b), 'dump (memos)')
        if column.type in 'PG':
            self.check_values(label, column, [
                (r['memos'].get(name), theirs[name]) for r, theirs in pairs],
                lambda c, a, b: same_bytes(a, b), 'dump (memos)')
        self.check_values(label, column, [
            (r['fields'][name], theirs[name])
            for r, (_, theirs) in zip(typed, pairs)], typed_equal, 'dump --typed')
        self.check_values(label, column, [
            (r[name], theirs[name]) for r, (_, theirs) in zip(as_csv, pairs)],
            csv_equal, 'dump --format csv')

    def test_typed_dump_of_a_peer_table_appended_to_ours_gives_the_same_values(self):
        options = {}  # by version, the first kind that writes it (03h: dBASE III)
        for kind in OUR_KINDS:
            options.setdefault(kind.version, kind.options)
        for cell in PEER_CELLS:
            if not have_peer(cell.writer) or cell.version not in options:
                continue
            label = cell_name(cell)
            with self.subTest(cell=label):
                directory = self.cell_dir(label)
                path = WRITERS[cell.writer](cell, directory)
                again = os.path.join(directory, 'ours')
                # The fields append writes: not the picture and general memos (OLE objects).
                specs = specs_of_table(path, 'CNFDLMYBIT')
                names = ','.join(spec.split(':')[0] for spec in specs)
                run([DBFTOOL, 'create', again] + options[cell.version] +
                    ['--encoding', cell.codepage] + specs)
                run([DBFTOOL, 'append', again, '--typed'],
                    run([DBFTOOL, 'dump', path[:-4], '--typed', '--fields', names]))
                theirs = dump(path[:-4], '--typed', '--fields', names)
                ours = dump(again, '--typed')
                # A memo block that holds no text (python3-dbf writes one for '') is an empty
                # text; append stores no memo for it, which reads back as none.
                for record in theirs:
                    for name, value in record['fields'].items():
                        if value == '' and name in memo_names(cell):
                            record['fields'][name] = None
                self.assertEqual(ours, theirs, label)

    # -------------------------------------------------------------------- we write, peers read

    def test_peers_read_every_table_dbftool_writes(self):
        for cell in OUR_CELLS:
            label = our_cell_name(cell)
            with self.subTest(cell=label):
                path = write_with_dbftool(cell, self.cell_dir(label))
                with open(path, 'rb') as f:
                    self.assertEqual(f.read(1)[0], cell.kind.version, label)
                self.check_clean(label, path)
                for reader in READERS:
                    if have_peer_reader(reader):
                        with self.subTest(reader=reader):
                            self.check_read_back(cell, label, path, reader)

    def check_read_back(self, cell, label, path, reader):
        cols = our_columns(cell)
        got = READERS[reader](path, cell.page)
        rows = list(range(ROWS))
        if reader == 'ogr2ogr':
            rows.remove(DELETED_ROW)  # GDAL leaves the deleted records out
        self.assertEqual(len(got), len(rows), '%s read by %s' % (label, reader))
        for column in cols:
            if reader == 'ogr2ogr' and column.type in 'MYBIT':
                continue  # GDAL reads no memo file, and Visual FoxPro's binary fields as texts
            equal = READ_BACK_EQUAL[reader]
            with self.subTest(field=column.name):
                self.check_values(label, column, [
                    (column.values[row], values[column.name])
                    for row, (_, values) in zip(rows, got)],
                    lambda c, ours, theirs: equal(c, ours, theirs, cell),
                    'written by dbftool, read by %s' % reader, peer=reader,
                    recnos=[row + 1 for row in rows])
        if reader != 'ogr2ogr':
            self.assertEqual([deleted for deleted, _ in got],
                             [row == DELETED_ROW for row in range(ROWS)],
                             '%s read by %s: deletion flags' % (label, reader))

    def test_typed_dump_appended_again_gives_the_same_records(self):
        for cell in OUR_CELLS:
            label = our_cell_name(cell)
            with self.subTest(cell=label):
                first = write_with_dbftool(cell, self.cell_dir(label))
                again_dir = self.cell_dir(label + ' again')
                again = os.path.join(again_dir, 'ours')
                run([DBFTOOL, 'create', again] + create_options(cell) +
                    specs_of(our_columns(cell)))
                typed = run([DBFTOOL, 'dump', first[:-4], '--typed'])
                run([DBFTOOL, 'append', again, '--typed'], typed)
                self.assertEqual(records_of(find_file(again_dir, 'ours', '.dbf')),
                                 records_of(first), label)
                self.assertEqual(dump(again, '--typed'), dump(first[:-4], '--typed'), label)


# ------------------------------------------------------------------------ we write, peers read

OurKind = collections.namedtuple('OurKind', 'name version options types')
# Each kind of table `dbftool create` writes, with its fields.
OUR_KINDS = [
    OurKind('03h', 0x03, [], ALL_TYPES[:-1]),
    OurKind('83h', 0x83, ['--memo83'], ALL_TYPES),
    OurKind('8Bh', 0x8B, [], ALL_TYPES),
    OurKind('foxpro 03h', 0x03, ['--kind', 'foxpro'], ALL_TYPES[:-1]),
    OurKind('foxpro F5h', 0xF5, ['--kind', 'foxpro'], ALL_TYPES),
    # append stores no picture or general memo, so dbftool's tables hold none.
    OurKind('vfp 30h', 0x30, ['--kind', 'vfp'], ALL_TYPES + ['Y', 'B', 'I', 'T']),
]
OurCell = collections.namedtuple('OurCell', 'kind page')
# Each kind in each code page that create --encoding marks (byte 29, or a .cpg for UTF-8).
OUR_CELLS = [OurCell(kind, page) for kind in OUR_KINDS for page in PAGES + ['utf-8']]


def our_cell_name(cell):
    return 'dbftool %s %s' % (cell.kind.name, cell.page)


def our_columns(cell):
    all_columns = columns(cell.page)
    return [all_columns[t] for t in cell.kind.types]


def create_options(cell):
    return cell.kind.options + ['--encoding', cell.page]


def specs_of(cols):
    return [field_spec(c.name, c.type, c.width, c.decimals) for c in cols]


def typed_json(column, value):
    """The value as `append --typed` takes it, as JSON text."""
    if value is None:
        return 'null'
    if column.type in 'NFY':
        return str(value)  # the digits as they are: no binary rounding
    if isinstance(value, datetime.date):
        return json.dumps(value.isoformat())
    if column.type == 'M':
        return json.dumps(value.replace('\r\n', '\n'), ensure_ascii=False)
    return json.dumps(value, ensure_ascii=False)


def write_with_dbftool(cell, directory):
    table = os.path.join(directory, 'ours')
    cols = our_columns(cell)
    run([DBFTOOL, 'create', table] + create_options(cell) + specs_of(cols))
    lines = []
    for row in range(ROWS):
        fields = ', '.join('%s: %s' % (json.dumps(c.name), typed_json(c, c.values[row]))
                           for c in cols)
        lines.append('{"deleted": %s, "fields": {%s}}' % (
            'true' if row == DELETED_ROW else 'false', fields))
    run([DBFTOOL, 'append', table, '--typed'], ('\n'.join(lines) + '\n').encode('utf-8'))
    return find_file(directory, 'ours', '.dbf')


def records_of(path):
    """The bytes of a table's records, from its header's length and counts."""
    with open(path, 'rb') as f:
        data = f.read()
    count = int.from_bytes(data[4:8], 'little')
    start = int.from_bytes(data[8:10], 'little')
    length = int.from_bytes(data[10:12], 'little')
    return data[start:start + count * length]


def dbfread_records(path, page):
    live, dead = read_with_dbfread(path, dbfread_encoding(path, page))
    live, dead = iter(live), iter(dead)
    return [(True, next(dead)) if row == DELETED_ROW else (False, next(live))
            for row in range(ROWS)]


def ogr2ogr_records(path, page):
    """GDAL's reading, as the CSV that ogr2ogr writes of the table: texts. It finds the code
    page itself, in byte 29 or the .cpg."""
    out = os.path.join(os.path.dirname(path), 'gdal.csv')
    run(['ogr2ogr', '-f', 'CSV', out, path])
    # The bytes of a currency come through as they are (see above): no UTF-8.
    with open(out, encoding='utf-8', errors='surrogateescape', newline='') as f:
        return [(None, row) for row in csv.DictReader(f)]


def xbase_records(path, page):
    """XBase's reading; it knows no code page, so it is told the table's."""
    table = json.loads(run(['perl', XBASE_PEER, 'read', path, page]).decode('utf-8'))
    return [(r['deleted'], dict(zip(table['fields'], r['values']))) for r in table['records']]


READERS = {
    'dbfread': dbfread_records,
    'ogr2ogr': ogr2ogr_records,
    'XBase': xbase_records,
}


def have_peer_reader(reader):
    return {'dbfread': lambda: have_module('dbfread'),
            'ogr2ogr': lambda: bool(shutil.which('ogr2ogr')),
            'XBase': have_xbase}[reader]()


# What a blank binary number holds: append stores 0 for a null in a field that is not nullable.
BINARY_BLANK = {'Y': 0, 'B': 0, 'I': 0}


def dbfread_equal(column, ours, theirs, cell):
    ftype = column.type
    if ftype in BINARY_BLANK and ours is None:
        ours = BINARY_BLANK[ftype]
    if ftype in 'NFYBI':
        return same_number(ours, theirs)
    if ftype == 'M':
        return theirs == ours
    return ours == theirs if ftype != 'L' else ours is theirs


def ogr2ogr_equal(column, ours, theirs, cell):
    ftype = column.type
    if ftype in 'NF':
        return same_number(ours, csv_number(theirs))
    if ftype == 'D':
        return theirs == (ours.strftime('%Y/%m/%d') if ours else '')
    if ftype == 'L':
        return theirs == {True: 'T', False: 'F', None: ''}[ours]  # dbftool's blank: ''
    return theirs == ours


XBASE_NO_DATETIME = -210866803200  # the seconds from Julian day 0 to 1970


def xbase_equal(column, ours, theirs, cell):
    ftype = column.type
    if ftype in BINARY_BLANK and ours is None:
        ours = BINARY_BLANK[ftype]
    if ftype == 'Y':  # XBase gives a currency as its stored count of ten-thousandths
        return same_number(ours, csv_number(theirs) / 10000)
    if ftype == 'I':  # and an integer's 4 bytes as an unsigned number
        return same_number(ours, int(theirs) - (1 << 32 if int(theirs) >= 1 << 31 else 0))
    if ftype == 'T':  # and a datetime as seconds since 1970 (Julian day 0 for none)
        if ours is None:
            return theirs == str(XBASE_NO_DATETIME)
        return theirs == str(int((ours - datetime.datetime(1970, 1, 1)).total_seconds()))
    if ftype in 'NFB':
        return same_number(ours, csv_number(theirs))
    if ftype == 'D':
        return theirs == (ours.strftime('%Y%m%d') if ours else None)
    if ftype == 'L':
        return theirs is ours
    if ftype == 'C':  # with its blanks: as many bytes as the field is wide
        return theirs.encode(cell.page) == ours.encode(cell.page).ljust(column.width)
    return theirs == ours


READ_BACK_EQUAL = {
    'dbfread': dbfread_equal,
    'ogr2ogr': ogr2ogr_equal,
    'XBase': xbase_equal,
}
