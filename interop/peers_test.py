#!/usr/bin/python3
"""Interoperability of dbftool with independent dBASE readers and writers from Debian.

Both directions, each peer on its own fixtures made at test time:
  - a peer writes a table, `dbftool dump` must show the values it wrote;
  - `dbftool create` and `dbftool append` write a table, the peer must read the values back.

Peers: python3-dbf (writes and reads 03h and 83h; writes F5h and 30h, whose year byte holds two
digits), python3-dbfread (reads; also filters a
table as `dump --where` does), shapelib's
dbfcreate, dbfadd and dbfdump (03h, character and numeric fields), Perl's XBase (writes and reads
03h, 83h and 8Bh, memo files of other block sizes, and dBASE IV tables of F fields that
python3-dbfread reads beside dbftool), through interop/xbase_peer.pl. The exchange matrix
(interop/exchange_matrix.py, ExchangeMatrixTest) holds every writer, kind, code page and field
type against python3-dbfread.

Run with Debian's Python:
    /usr/bin/python3 interop/peers_test.py --dbftool build/dbftool/dbftool [TestCase ...]
A test whose peer is not installed is skipped with the package to install; when every test that
ran was skipped the exit status is 77, which CTest reports as a skip.
"""

import argparse
import csv
import datetime
import glob
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import exchange_matrix
from exchange_matrix import ExchangeMatrixTest  # noqa: F401 (run by name from CTest)
from peer_tools import XBASE_PEER, find_file, have_module, have_xbase, run

DBFTOOL = None  # set from the command line
SKIPPED_ALL = 77

HARD_END = b'\r\n'


def long_line(length):
    """A line of words (some with CP437 letters) exactly `length` characters long."""
    words = ['ligne', 'très', 'longue', 'écrite', "d'un", 'seul', 'trait', 'à', 'la', 'suite']
    text = ''
    i = 0
    while len(text) < length:
        text += words[i % len(words)] + ' '
        i += 1
    return text[:length - 1] + '.'


# The values every writer puts into its table, by field. None is an empty field.
FIELDS = [('NAME', 'C', 20, 0), ('QTY', 'N', 8, 2), ('DAY', 'D', 8, 0), ('OK', 'L', 1, 0)]
MEMO_FIELD = ('NOTE', 'M', 10, 0)
ROWS = [
    {'NAME': 'Café crème', 'QTY': 3.5, 'DAY': datetime.date(2024, 5, 17), 'OK': True,
     'NOTE': 'première ligne\r\nseconde ligne', 'deleted': False},
    {'NAME': 'Zoë', 'QTY': -12.25, 'DAY': datetime.date(1999, 12, 31), 'OK': False,
     'NOTE': long_line(600) + '\r\nfin', 'deleted': True},
    {'NAME': 'sans mémo', 'QTY': 0.0, 'DAY': None, 'OK': True, 'NOTE': None, 'deleted': False},
    {'NAME': 'x' * 20, 'QTY': 12345.67, 'DAY': datetime.date(2000, 2, 29), 'OK': False,
     'NOTE': 'a' * 700, 'deleted': False},
]


def raw_text(field, value):
    """The field's bytes as the format stores the value, as text."""
    name, ftype, width, decimals = field
    if value is None:
        return ' ' * width
    if ftype == 'C':
        return value.ljust(width)[:width]
    if ftype == 'N':
        return '%*.*f' % (width, decimals, value)
    if ftype == 'D':
        return value.strftime('%Y%m%d')
    if ftype == 'L':
        return 'T' if value else 'F'
    raise ValueError(ftype)


def stored_memo(text):
    """The bytes that dbftool stores for a memo text: the text as it is, each newline a hard
    line end (CR LF), no soft line ends."""
    return text.encode('cp437').replace(b'\n', HARD_END)


def dumped_memo(peer_text):
    """The memo as `dbftool dump` shows a text that a peer stored as is: its hard line ends
    (CR LF) become newlines, nothing else changes."""
    return peer_text.replace('\r\n', '\n')


def big_memos():
    """Long memo texts, by label: what dbftool must store and give back exactly."""
    lines = ''.join('ligne %05d de la note, é\n' % n for n in range(20000))
    megabyte = ('x' * 1023 + '\n') * 1024
    return {
        '20,000 lines': lines,
        '1 MB': megabyte,
        'a run of 5,000 characters': 'début ' + 'z' * 5000 + ' fin',
        'empty lines, no last line end': '\n\nmilieu\n\n\nfin sans fin de ligne',
    }


def dbftool_dump(table):
    out = run([DBFTOOL, 'dump', table]).decode('utf-8')
    return [json.loads(line) for line in out.splitlines()]


def dbftool_write(table, rows, with_memo, memo83=False):
    """Creates the table with dbftool and appends the rows; returns the .DBF path."""
    fields = FIELDS + ([MEMO_FIELD] if with_memo else [])
    specs = ['%s:%s:%d:%d' % f for f in fields]
    run([DBFTOOL, 'create', table] + (['--memo83'] if memo83 else []) + specs)
    return dbftool_write_more(table, rows, with_memo)


def dbftool_write_more(table, rows, with_memo):
    """Appends the rows to the table with dbftool; returns the .DBF path."""
    lines = []
    for row in rows:
        record = {'deleted': row['deleted'],
                  'fields': {f[0]: raw_text(f, row[f[0]]) for f in FIELDS}}
        if with_memo and row['NOTE'] is not None:
            record['memos'] = {'NOTE': row['NOTE'].replace('\r\n', '\n')}
        lines.append(json.dumps(record, ensure_ascii=False))
    run([DBFTOOL, 'append', table], ('\n'.join(lines) + '\n').encode('utf-8'))
    return find_file(os.path.dirname(table), os.path.basename(table), '.dbf')


def dbftool_write_memos(table, texts, memo83):
    """Creates a table NAME, NOTE with dbftool and appends one record per memo text, named by its
    label; returns the .DBF path."""
    run([DBFTOOL, 'create', table] + (['--memo83'] if memo83 else []) + ['NAME:C:40', 'NOTE:M'])
    lines = [json.dumps({'fields': {'NAME': label}, 'memos': {'NOTE': text}}, ensure_ascii=False)
             for label, text in texts.items()]
    run([DBFTOOL, 'append', table], ('\n'.join(lines) + '\n').encode('utf-8'))
    return find_file(os.path.dirname(table), os.path.basename(table), '.dbf')


class PeerTestCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='dbftool-interop-')
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def check_dump(self, records, rows, with_memo):
        """dbftool's dump shows exactly the values of the rows, in order, deleted flags too."""
        self.assertEqual(len(records), len(rows))
        for n, (record, row) in enumerate(zip(records, rows), start=1):
            with self.subTest(record=n):
                self.assertEqual(record['recno'], n)
                self.assertEqual(record['deleted'], row['deleted'])
                for field in FIELDS:
                    self.assertEqual(record['fields'][field[0]], raw_text(field, row[field[0]]),
                                     field[0])
                if with_memo:
                    if row['NOTE']:
                        self.assertEqual(record['memos'].get('NOTE'), dumped_memo(row['NOTE']))
                    else:
                        self.assertEqual(record['memos'].get('NOTE', ''), '')


# ---------------------------------------------------------------------------------- python3-dbf

@unittest.skipUnless(have_module('dbf'), 'python3-dbf is not installed (apt-get install python3-dbf)')
class PythonDbfTest(PeerTestCase):
    """python3-dbf writes and reads dBASE III tables, 03h and 83h with a .DBT memo file."""

    def write_with_dbf(self, name, with_memo):
        import dbf
        spec = 'NAME C(20); QTY N(8,2); DAY D; OK L' + ('; NOTE M' if with_memo else '')
        table = dbf.Table(self.path(name + '.dbf'), spec, dbf_type='db3', codepage='cp437')
        table.open(dbf.READ_WRITE)
        for row in ROWS:
            values = [row['NAME'], row['QTY'], row['DAY'], row['OK']]
            if with_memo:
                values.append(row['NOTE'] or '')
            table.append(tuple(values))
            if row['deleted']:
                dbf.delete(table[-1])
        table.close()
        return self.path(name)

    def read_with_dbf(self, path):
        import dbf
        table = dbf.Table(path, codepage='cp437')
        table.open(dbf.READ_ONLY)
        try:
            return [(dbf.is_deleted(r), {n.upper(): r[n] for n in table.field_names})
                    for r in table]
        finally:
            table.close()

    def test_dump_reads_a_plain_table_written_by_dbf(self):
        table = self.write_with_dbf('plain', with_memo=False)
        with open(table + '.dbf', 'rb') as f:
            self.assertEqual(f.read(1), b'\x03')
        self.check_dump(dbftool_dump(table), ROWS, with_memo=False)

    def test_dump_reads_a_memo_table_written_by_dbf(self):
        table = self.write_with_dbf('memo', with_memo=True)
        with open(table + '.dbf', 'rb') as f:
            self.assertEqual(f.read(1), b'\x83')
        # python3-dbf ends the memo file right after the 1Ah 1Ah of the last memo.
        self.assertNotEqual(os.path.getsize(table + '.dbt') % 512, 0)
        self.check_dump(dbftool_dump(table), ROWS, with_memo=True)

    def check_read_back(self, path, with_memo):
        records = self.read_with_dbf(path)
        self.assertEqual(len(records), len(ROWS))
        for n, ((deleted, values), row) in enumerate(zip(records, ROWS), start=1):
            with self.subTest(record=n):
                self.assertEqual(deleted, row['deleted'])
                self.assertEqual(values['NAME'], row['NAME'].ljust(20))
                self.assertEqual(values['QTY'], row['QTY'])
                self.assertEqual(values['DAY'], row['DAY'])
                self.assertEqual(values['OK'], row['OK'])
                if with_memo:
                    expected = stored_memo(row['NOTE'].replace('\r\n', '\n')) if row['NOTE'] else b''
                    self.assertEqual(values['NOTE'].encode('cp437'), expected)

    def test_dbftool_appends_to_a_memo_table_of_dbf_and_dbf_reads_it_all(self):
        table = self.write_with_dbf('shared', with_memo=True)
        added = {'NAME': 'ajouté', 'QTY': 1.25, 'DAY': datetime.date(2026, 1, 2), 'OK': True,
                 'NOTE': 'ajouté par dbftool\r\n' + long_line(300), 'deleted': False}
        path = dbftool_write_more(table, [added], with_memo=True)
        records = self.read_with_dbf(path)
        self.assertEqual(len(records), len(ROWS) + 1)
        deleted, values = records[-1]
        self.assertFalse(deleted)
        self.assertEqual(values['NAME'], added['NAME'].ljust(20))
        self.assertEqual(values['DAY'], added['DAY'])
        self.assertEqual(values['NOTE'].encode('cp437'),
                         stored_memo(added['NOTE'].replace('\r\n', '\n')))
        for (_, got), row in zip(records, ROWS):
            self.assertEqual(got['NOTE'], row['NOTE'] or '')

    def test_dbf_reads_a_plain_table_written_by_dbftool(self):
        path = dbftool_write(self.path('ours'), ROWS, with_memo=False)
        self.check_read_back(path, with_memo=False)

    def test_dbf_reads_a_memo_table_83h_written_by_dbftool(self):
        path = dbftool_write(self.path('ours'), ROWS, with_memo=True, memo83=True)
        self.check_read_back(path, with_memo=True)

    def test_dump_reads_a_memo_of_20000_lines_written_by_dbf(self):
        import dbf
        text = big_memos()['20,000 lines'].replace('\n', '\r\n')
        table = dbf.Table(self.path('lines.dbf'), 'NAME C(10); NOTE M', dbf_type='db3',
                          codepage='cp437')
        table.open(dbf.READ_WRITE)
        table.append(('lines', text))
        table.close()
        records = dbftool_dump(self.path('lines'))
        self.assertEqual(len(records), 1)
        self.assertEqual(records[0]['memos']['NOTE'], dumped_memo(text))
        self.assertEqual(records[0]['memos']['NOTE'].count('\n'), 20000)

    def test_dbf_reads_long_memos_written_by_dbftool(self):
        texts = big_memos()
        path = dbftool_write_memos(self.path('long'), texts, memo83=True)
        records = self.read_with_dbf(path)
        self.assertEqual([values['NAME'].rstrip() for _, values in records], list(texts))
        for (_, values), text in zip(records, texts.values()):
            self.assertEqual(values['NOTE'].encode('cp437'), stored_memo(text))


# ------------------------------------------------------------------------------ python3-dbfread

@unittest.skipUnless(have_module('dbfread'),
                     'python3-dbfread is not installed (apt-get install python3-dbfread)')
class DbfreadTest(PeerTestCase):
    """dbfread reads 03h, 83h and 8Bh tables; it scans the records rather than trusting the
    header's count."""

    def check_read_back(self, path, with_memo, memo8b=False):
        import dbfread
        table = dbfread.DBF(path, encoding='cp437', char_decode_errors='strict', load=True)
        live = [row for row in ROWS if not row['deleted']]
        dead = [row for row in ROWS if row['deleted']]
        self.assertEqual(len(table.records), len(live))
        self.assertEqual(len(table.deleted), len(dead))
        for got, row in list(zip(table.records, live)) + list(zip(table.deleted, dead)):
            with self.subTest(name=row['NAME']):
                self.assertEqual(got['NAME'], row['NAME'])
                self.assertEqual(got['QTY'], row['QTY'])
                self.assertEqual(got['DAY'], row['DAY'])
                self.assertEqual(got['OK'], row['OK'])
                if with_memo:
                    expected = stored_memo(row['NOTE'].replace('\r\n', '\n')) if row['NOTE'] else None
                    value = got['NOTE']
                    if expected is not None and memo8b:
                        # dbfread 2.0.7 takes the second format's length field (text + 8) as
                        # the length of the text, so it reads 8 bytes past it: the zeros that
                        # fill the rest of the memo's last block.
                        expected += b'\0' * 8
                    self.assertEqual(value.encode('cp437') if value is not None else None,
                                     expected)

    def test_reads_a_plain_table(self):
        self.check_read_back(dbftool_write(self.path('ours'), ROWS, with_memo=False), False)

    def test_reads_a_memo_table_83h(self):
        path = dbftool_write(self.path('ours'), ROWS, with_memo=True, memo83=True)
        self.check_read_back(path, with_memo=True)

    def test_reads_a_memo_table_8bh(self):
        path = dbftool_write(self.path('ours'), ROWS, with_memo=True)
        with open(path, 'rb') as f:
            self.assertEqual(f.read(1), b'\x8b')
        self.check_read_back(path, with_memo=True, memo8b=True)

    def test_reads_long_memos_in_both_formats(self):
        import dbfread
        texts = big_memos()
        for memo83 in (True, False):
            with self.subTest(memo83=memo83):
                path = dbftool_write_memos(self.path('long%d' % memo83), texts, memo83)
                table = dbfread.DBF(path, encoding='cp437', char_decode_errors='strict',
                                    load=True)
                self.assertEqual([r['NAME'] for r in table.records], list(texts))
                for record, text in zip(table.records, texts.values()):
                    expected = stored_memo(text)
                    # dbfread reads the second format's 8 bytes too many (see above).
                    self.assertEqual(record['NOTE'].encode('cp437'),
                                     expected if memo83 else expected + b'\0' * 8)


# --------------------------------------------------------------------------------- shapelib

SHAPELIB_ROWS = [
    {'NAME': 'Café crème', 'QTY': 3.5},
    {'NAME': 'Zoë', 'QTY': -12.25},
    {'NAME': 'x' * 20, 'QTY': 12345.67},
]
SHAPELIB_FIELDS = FIELDS[:2]


@unittest.skipUnless(shutil.which('dbfcreate') and shutil.which('dbfadd') and
                     shutil.which('dbfdump'), 'shapelib is not installed (apt-get install shapelib)')
class ShapelibTest(PeerTestCase):
    """shapelib's tools write 03h tables of character and numeric fields and read tables by the
    record count in the header."""

    def test_dump_reads_a_table_written_by_dbfcreate_and_dbfadd(self):
        table = self.path('shp')
        run(['dbfcreate', table, '-s', 'NAME', '20', '-n', 'QTY', '8', '2'])
        for row in SHAPELIB_ROWS:
            # shapelib stores the bytes it is given, in a table whose byte 29 says ISO 8859-1
            # (57h): hand it that.
            run(['dbfadd', table, row['NAME'].encode('latin-1'), '%.2f' % row['QTY']])
        records = dbftool_dump(table)
        self.assertEqual(len(records), len(SHAPELIB_ROWS))
        for record, row in zip(records, SHAPELIB_ROWS):
            self.assertFalse(record['deleted'])
            for field in SHAPELIB_FIELDS:
                self.assertEqual(record['fields'][field[0]], raw_text(field, row[field[0]]))

    def dbfdump_records(self, path):
        """dbfdump -m -r: one 'NAME: value' line per field, records after 'Record: N'."""
        out = run(['dbfdump', '-m', '-r', path]).decode('cp437')
        records = []
        for line in out.splitlines():
            if line.startswith('Record: '):
                records.append({})
            elif ': ' in line and records:
                name, value = line.split(': ', 1)
                records[-1][name] = value
        return records

    def test_dbfdump_reads_tables_written_by_dbftool(self):
        for with_memo, memo83 in ((False, False), (True, True), (True, False)):
            with self.subTest(with_memo=with_memo, memo83=memo83):
                path = dbftool_write(self.path('ours%d%d' % (with_memo, memo83)), ROWS,
                                     with_memo=with_memo, memo83=memo83)
                records = self.dbfdump_records(path)
                # dbfdump goes by the header's record count and lists deleted records too.
                self.assertEqual(len(records), len(ROWS))
                for got, row in zip(records, ROWS):
                    for field in FIELDS:
                        # dbfdump shows values without their blanks.
                        self.assertEqual(got[field[0]].strip(),
                                         raw_text(field, row[field[0]]).strip(), field[0])


# -------------------------------------------------------------------------------- Perl XBase

@unittest.skipUnless(have_xbase(),
                     "Perl's XBase is not installed (apt-get install libdbd-xbase-perl)")
class XBaseTest(PeerTestCase):
    """XBase writes and reads 03h, 83h (first memo block format) and 8Bh (second format)."""

    def write_with_xbase(self, name, version, block_size=None):
        with_memo = version != 0x03
        fields = FIELDS + ([MEMO_FIELD] if with_memo else [])
        records = []
        for row in ROWS:
            values = [row['NAME'], row['QTY'],
                      row['DAY'].strftime('%Y%m%d') if row['DAY'] else None, row['OK']]
            if with_memo:
                values.append(row['NOTE'])
            records.append({'deleted': row['deleted'], 'values': values})
        spec = json.dumps({'fields': [list(f) for f in fields], 'records': records})
        run(['perl', XBASE_PEER, 'write', self.path(name + '.dbf'), '0x%02x' % version] +
            ([str(block_size)] if block_size else []), spec.encode('utf-8'))
        return self.path(name), with_memo

    def read_with_xbase(self, path):
        return json.loads(run(['perl', XBASE_PEER, 'read', path]).decode('utf-8'))

    def test_dump_reads_tables_written_by_xbase(self):
        for version in (0x03, 0x83, 0x8B):
            with self.subTest(version='%02Xh' % version):
                table, with_memo = self.write_with_xbase('xb%02x' % version, version)
                with open(table + '.dbf', 'rb') as f:
                    self.assertEqual(f.read(1)[0], version)
                self.check_dump(dbftool_dump(table), ROWS, with_memo)

    def test_dbftool_appends_to_memo_tables_of_xbase_and_xbase_reads_them_all(self):
        for version in (0x83, 0x8B):
            with self.subTest(version='%02Xh' % version):
                table, _ = self.write_with_xbase('shared%02x' % version, version)
                added = {'NAME': 'ajouté', 'QTY': 1.25, 'DAY': None, 'OK': False,
                         'NOTE': long_line(520) + '\r\nfin', 'deleted': True}
                path = dbftool_write_more(table, [added], with_memo=True)
                got = self.read_with_xbase(path)
                self.assertEqual(len(got['records']), len(ROWS) + 1)
                notes = [dict(zip(got['fields'], r['values']))['NOTE'] for r in got['records']]
                self.assertEqual(notes[:-1], [row['NOTE'] for row in ROWS])
                self.assertEqual(notes[-1].encode('cp437'),
                                 stored_memo(added['NOTE'].replace('\r\n', '\n')))
                self.assertTrue(got['records'][-1]['deleted'])

    def test_memo_files_of_other_block_sizes_are_read_checked_and_appended_to(self):
        # dBASE IV's memo file says its block size in its header: XBase writes its memos in
        # blocks of that size, and so must dump read them, check find them whole, and append
        # write new ones.
        added = {'NAME': 'ajouté', 'QTY': 1.25, 'DAY': None, 'OK': False,
                 'NOTE': long_line(2100) + '\r\nfin', 'deleted': False}
        for block_size in (1024, 4096, 16384):
            with self.subTest(block_size=block_size):
                table, _ = self.write_with_xbase('bs%d' % block_size, 0x8B, block_size)
                dbt = find_file(self.dir, 'bs%d' % block_size, '.dbt')
                with open(dbt, 'rb') as f:
                    header = f.read(22)
                self.assertEqual(int.from_bytes(header[20:22], 'little'), block_size)
                self.assertEqual(os.path.getsize(dbt) % block_size, 0)
                self.check_dump(dbftool_dump(table), ROWS, True)
                checked = subprocess.run([DBFTOOL, 'check', table], capture_output=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                path = dbftool_write_more(table, [added], with_memo=True)
                got = self.read_with_xbase(path)
                notes = [dict(zip(got['fields'], r['values']))['NOTE'] for r in got['records']]
                self.assertEqual(notes[:-1], [row['NOTE'] for row in ROWS])
                self.assertEqual(notes[-1].encode('cp437'),
                                 stored_memo(added['NOTE'].replace('\r\n', '\n')))
                with open(dbt, 'rb') as f:
                    self.assertEqual(f.read(22)[20:22], header[20:22])
                self.assertEqual(os.path.getsize(dbt) % block_size, 0)
                checked = subprocess.run([DBFTOOL, 'check', table], capture_output=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_dump_reads_a_memo_of_20000_lines_written_by_xbase(self):
        text = big_memos()['20,000 lines'].replace('\n', '\r\n')
        for version in (0x83, 0x8B):
            with self.subTest(version='%02Xh' % version):
                name = 'lines%02x' % version
                spec = json.dumps({'fields': [['NAME', 'C', 10, 0], list(MEMO_FIELD)],
                                   'records': [{'deleted': False, 'values': ['lines', text]}]})
                run(['perl', XBASE_PEER, 'write', self.path(name + '.dbf'), '0x%02x' % version],
                    spec.encode('utf-8'))
                records = dbftool_dump(self.path(name))
                self.assertEqual(len(records), 1)
                self.assertEqual(records[0]['memos']['NOTE'], dumped_memo(text))

    def test_xbase_reads_long_memos_written_by_dbftool(self):
        texts = big_memos()
        for memo83 in (True, False):
            with self.subTest(memo83=memo83):
                path = dbftool_write_memos(self.path('long%d' % memo83), texts, memo83)
                table = self.read_with_xbase(path)
                self.assertEqual(len(table['records']), len(texts))
                for got, (label, text) in zip(table['records'], texts.items()):
                    values = dict(zip(table['fields'], got['values']))
                    self.assertEqual(values['NAME'].rstrip(), label)
                    self.assertEqual(values['NOTE'].encode('cp437'), stored_memo(text), label)

    def test_xbase_reads_tables_written_by_dbftool(self):
        for with_memo, memo83 in ((False, False), (True, True), (True, False)):
            with self.subTest(with_memo=with_memo, memo83=memo83):
                path = dbftool_write(self.path('ours%d%d' % (with_memo, memo83)), ROWS,
                                     with_memo=with_memo, memo83=memo83)
                table = self.read_with_xbase(path)
                self.assertEqual(table['version'], 0x03 if not with_memo else
                                 0x83 if memo83 else 0x8B)
                self.assertEqual(len(table['records']), len(ROWS))
                for got, row in zip(table['records'], ROWS):
                    values = dict(zip(table['fields'], got['values']))
                    self.assertEqual(got['deleted'], row['deleted'])
                    self.assertEqual(values['NAME'], row['NAME'].ljust(20))
                    self.assertEqual(float(values['QTY']), row['QTY'])
                    self.assertEqual(values['DAY'],
                                     row['DAY'].strftime('%Y%m%d') if row['DAY'] else None)
                    self.assertEqual(values['OK'], row['OK'])
                    if with_memo:
                        expected = (stored_memo(row['NOTE'].replace('\r\n', '\n'))
                                    if row['NOTE'] else None)
                        self.assertEqual(values['NOTE'].encode('cp437')
                                         if values['NOTE'] is not None else None, expected)


# ----------------------------------------------------------- dBASE IV: XBase writes, dbfread reads

DBASE4_FIELDS = [('NAME', 'C', 20, 0), ('QTY', 'N', 8, 2), ('RATE', 'F', 12, 4),
                 ('DAY', 'D', 8, 0), ('OK', 'L', 1, 0), ('NOTE', 'M', 10, 0)]
DBASE4_ROWS = [
    {'deleted': False, 'values': ['Café crème', 3.5, -0.0625, '20240517', True,
                                  'première ligne\r\nseconde ligne']},
    {'deleted': True, 'values': ['Zoë', -12.25, 1234567.1234, '19991231', False,
                                 long_line(1500) + '\r\nfin']},
    {'deleted': False, 'values': ['sans rien', None, None, None, None, None]},
    {'deleted': False, 'values': ['x' * 20, 12345.67, 0.0, '20000229', False, 'a' * 700]},
]


def dbfread_rows(path):
    """Every record of the table as python3-dbfread reads it, in file order, with its
    deletion flag."""
    import dbfread
    table = dbfread.DBF(path, encoding='cp437', char_decode_errors='strict', load=True)
    live, dead = iter(table.records), iter(table.deleted)
    with open(path, 'rb') as f:
        data = f.read()
    header_length = int.from_bytes(data[8:10], 'little')
    record_length = int.from_bytes(data[10:12], 'little')
    count = int.from_bytes(data[4:8], 'little')
    rows = []
    for n in range(count):
        deleted = data[header_length + n * record_length] == ord('*')
        rows.append((deleted, dict(next(dead if deleted else live))))
    return rows


def dbfread_memo(value):
    """dbfread's reading of a second-format memo: the text and the 8 zero bytes it reads past
    it (it takes the length field, text + 8, for the text's length)."""
    if value is None:
        return None
    assert value.endswith('\0' * 8), repr(value[-12:])
    return value[:-8]


@unittest.skipUnless(have_xbase() and have_module('dbfread'),
                     "needs Perl's XBase (libdbd-xbase-perl) and python3-dbfread")
class Dbase4Test(PeerTestCase):
    """XBase writes dBASE IV tables of C, N, F, D, L and M fields; dbftool's dump, in JSON and
    in CSV, gives every value python3-dbfread reads and every memo the text XBase was given."""

    # 8Bh as dBASE IV writes it; 84h and 04h as XBase writes its version 4, with and without memo
    VERSIONS = (0x8B, 0x84, 0x04)

    @staticmethod
    def fields_of(version):
        return DBASE4_FIELDS if version != 0x04 else DBASE4_FIELDS[:-1]

    def write_with_xbase(self, name, version):
        with_memo = version != 0x04
        rows = [{'deleted': r['deleted'], 'values': r['values'] if with_memo else r['values'][:-1]}
                for r in DBASE4_ROWS]
        spec = json.dumps({'fields': [list(f) for f in self.fields_of(version)], 'records': rows})
        run(['perl', XBASE_PEER, 'write', self.path(name + '.dbf'),
             '0x%02x' % (version if version != 0x84 else 0x04)], spec.encode('utf-8'))
        return self.path(name)

    def check_value(self, field, dumped, peer, csv_form):
        name, ftype = field[0], field[1]
        if ftype == 'C':
            self.assertEqual(dumped.rstrip(' '), peer, name)
        elif ftype in 'NF':
            self.assertEqual(float(dumped) if dumped.strip() else None,
                             float(peer) if peer is not None else None, name)
        elif ftype == 'D':
            expected = '' if peer is None else (peer.isoformat() if csv_form
                                                else peer.strftime('%Y%m%d'))
            self.assertEqual(dumped.strip(), expected, name)
        elif ftype == 'L':
            self.assertEqual({'T': True, 'F': False, '?': None, '': None}[dumped.strip()], peer,
                             name)

    def test_dump_in_json_and_csv_gives_what_dbfread_reads(self):
        for version in self.VERSIONS:
            with self.subTest(version='%02Xh' % version):
                table = self.write_with_xbase('d4_%02x' % version, version)
                path = find_file(self.dir, 'd4_%02x' % version, '.dbf')
                with open(path, 'rb') as f:
                    self.assertEqual(f.read(1)[0], version)
                peer = dbfread_rows(path)
                self.assertEqual(len(peer), len(DBASE4_ROWS))
                records = dbftool_dump(table)
                out = run([DBFTOOL, 'dump', table, '--format', 'csv', '--deleted'])
                rows = list(csv.DictReader(io.StringIO(out.decode('utf-8'), newline='')))
                self.assertEqual(len(records), len(peer))
                self.assertEqual(len(rows), len(peer))
                for n, (record, row, (deleted, values), given) in enumerate(
                        zip(records, rows, peer, DBASE4_ROWS), start=1):
                    with self.subTest(record=n):
                        self.assertEqual(record['deleted'], deleted)
                        self.assertEqual(given['deleted'], deleted)
                        self.assertEqual(row['_deleted'], 'T' if deleted else 'F')
                        for field in DBASE4_FIELDS[:-1]:
                            self.check_value(field, record['fields'][field[0]],
                                             values[field[0]], False)
                            self.check_value(field, row[field[0]], values[field[0]], True)
                        if version == 0x04:
                            continue
                        memo = dbfread_memo(values['NOTE'])
                        text = given['values'][-1]
                        self.assertEqual(memo, text)
                        self.assertEqual(record['memos'].get('NOTE'),
                                         dumped_memo(text) if text else None)
                        self.assertEqual(row['NOTE'], dumped_memo(text) if text else '')
                checked = subprocess.run([DBFTOOL, 'check', table], capture_output=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                info = run([DBFTOOL, 'info', table]).decode('utf-8')
                self.assertTrue(info.startswith('version:       %02Xh (dBASE IV%s)\n' % (
                    version, '' if version == 0x04 else ' with memo')), info)

    def test_xbase_and_dbfread_read_what_dbftool_appends(self):
        added = [
            {'deleted': False, 'fields': {'NAME': 'ajouté', 'QTY': '-1.25', 'RATE': '3.1416',
                                          'DAY': '2026-12-31', 'OK': 'T'},
             'memos': {'NOTE': 'une note\nsur deux lignes'}},
            {'deleted': True, 'fields': {'NAME': 'effacé', 'RATE': '-0.0001'}, 'memos': {}},
        ]
        for version in self.VERSIONS:
            with self.subTest(version='%02Xh' % version):
                name = 'more_%02x' % version
                table = self.write_with_xbase(name, version)
                lines = []
                for record in added:
                    record = dict(record)
                    if version == 0x04:
                        record['memos'] = {}
                    lines.append(json.dumps(record, ensure_ascii=False))
                run([DBFTOOL, 'append', table], ('\n'.join(lines) + '\n').encode('utf-8'))
                path = find_file(self.dir, name, '.dbf')
                with open(path, 'rb') as f:
                    self.assertEqual(f.read(1)[0], version)
                peer = dbfread_rows(path)
                self.assertEqual(len(peer), len(DBASE4_ROWS) + 2)
                new, gone = peer[-2], peer[-1]
                self.assertEqual(new[0], False)
                self.assertEqual(new[1]['NAME'], 'ajouté')
                self.assertEqual(new[1]['QTY'], -1.25)
                self.assertAlmostEqual(new[1]['RATE'], 3.1416)
                self.assertEqual(new[1]['DAY'], datetime.date(2026, 12, 31))
                self.assertEqual(new[1]['OK'], True)
                self.assertEqual(gone[0], True)
                self.assertAlmostEqual(gone[1]['RATE'], -0.0001)
                xbase = json.loads(run(['perl', XBASE_PEER, 'read', path]).decode('utf-8'))
                self.assertEqual(len(xbase['records']), len(DBASE4_ROWS) + 2)
                values = dict(zip(xbase['fields'], xbase['records'][-2]['values']))
                self.assertEqual(values['NAME'].rstrip(), 'ajouté')
                self.assertEqual(float(values['RATE']), 3.1416)
                self.assertTrue(xbase['records'][-1]['deleted'])
                if version != 0x04:
                    self.assertEqual(dbfread_memo(new[1]['NOTE']), 'une note\r\nsur deux lignes')
                    self.assertEqual(values['NOTE'], 'une note\r\nsur deux lignes')
                    # the memos XBase wrote before are still theirs
                    old = dict(zip(xbase['fields'], xbase['records'][0]['values']))
                    self.assertEqual(old['NOTE'], DBASE4_ROWS[0]['values'][-1])
                checked = subprocess.run([DBFTOOL, 'check', table], capture_output=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)


# ------------------------------------------------------------------ dump --where against dbfread

# A table of every field type the engine writes, filled with values that a fixed seed picks:
# texts of both cases with and without an accented letter, numbers of both signs and blank ones,
# dates on both sides of 2000 and blank ones, logicals true, false and unset ('?'), memos or none.
WHERE_FIELDS = ['NAME:C:16', 'QTY:N:9:2', 'COUNT:N:5:0', 'RATE:F:12:4', 'DAY:D', 'OK:L', 'NOTE:M']
WHERE_NAMES = ['photo.jpg', 'PHOTO.JPG', 'Café', 'CAFÉ crème', 'zoë', 'notes.txt', 'x', '']


def where_rows(count):
    import random
    pick = random.Random(20261231)
    rows = []
    for i in range(count):
        qty = None if i % 7 == 3 else round(pick.uniform(-500, 500), 2)
        day = None if i % 5 == 2 else (datetime.date(1990, 1, 1)
                                       + datetime.timedelta(days=pick.randrange(0, 14000)))
        ok = [True, False, None][pick.randrange(3)]
        rows.append({
            'NAME': pick.choice(WHERE_NAMES) + ('' if i % 3 else ' %d' % i),
            'QTY': qty,
            'COUNT': pick.randrange(-999, 9999),
            'RATE': round(pick.uniform(-10, 10), 4),
            'DAY': day,
            'OK': ok,
            'NOTE': 'memo %d' % i if i % 2 else None,
        })
    return rows


def where_record_line(row):
    fields = {
        'NAME': row['NAME'],
        'QTY': '' if row['QTY'] is None else '%.2f' % row['QTY'],
        'COUNT': str(row['COUNT']),
        'RATE': '%.4f' % row['RATE'],
        'DAY': row['DAY'].strftime('%Y%m%d') if row['DAY'] else '',
        'OK': {True: 'T', False: 'F', None: '?'}[row['OK']],
    }
    record = {'fields': fields}
    if row['NOTE'] is not None:
        record['memos'] = {'NOTE': row['NOTE']}
    return json.dumps(record, ensure_ascii=False)


def d(text):
    return datetime.date.fromisoformat(text)


def known(value):
    return value is not None


# Each condition as dbftool takes it and as a predicate on a record that dbfread read. A blank
# number or date (None in dbfread) meets no comparison; texts compare without trailing blanks.
WHERE_CASES = [
    ("NAME $ 'JPG'", lambda r: 'jpg' in r['NAME'].lower()),
    ("name $ 'café'", lambda r: 'café' in r['NAME'].lower()),
    ("NAME = 'photo.jpg'", lambda r: r['NAME'] == 'photo.jpg'),
    ("NAME <> 'x'", lambda r: r['NAME'] != 'x'),
    ("NAME < 'P'", lambda r: r['NAME'].encode('cp437') < b'P'),
    ("NAME >= 'notes'", lambda r: r['NAME'].encode('cp437') >= b'notes'),
    ("NAME = ''", lambda r: r['NAME'] == ''),
    ("QTY > 100", lambda r: known(r['QTY']) and r['QTY'] > 100),
    ("QTY <= -0.5", lambda r: known(r['QTY']) and r['QTY'] <= -0.5),
    ("QTY <> 0", lambda r: known(r['QTY']) and r['QTY'] != 0),
    ("NOT QTY > 0", lambda r: not (known(r['QTY']) and r['QTY'] > 0)),
    ("COUNT >= 5000 OR COUNT < -900", lambda r: r['COUNT'] >= 5000 or r['COUNT'] < -900),
    ("RATE > 2.5 AND RATE < 7.25", lambda r: 2.5 < r['RATE'] < 7.25),
    ("DAY < {2000-01-01}", lambda r: known(r['DAY']) and r['DAY'] < d('2000-01-01')),
    ("DAY >= {2010-06-15} AND DAY <= {2020-12-31}",
     lambda r: known(r['DAY']) and d('2010-06-15') <= r['DAY'] <= d('2020-12-31')),
    ("OK", lambda r: r['OK'] is True),
    ("NOT OK", lambda r: r['OK'] is not True),
    ("OK = .F.", lambda r: r['OK'] is False),
    ("OK <> .T.", lambda r: r['OK'] is False),
    ("(NAME $ 'photo' OR NAME $ 'zo') AND NOT (QTY < 0) AND OK",
     lambda r: ('photo' in r['NAME'].lower() or 'zo' in r['NAME'].lower())
     and not (known(r['QTY']) and r['QTY'] < 0) and r['OK'] is True),
    ("NAME $ 'e' OR COUNT > 9000 AND DAY > {2025-01-01}",
     lambda r: 'e' in r['NAME'].lower()
     or (r['COUNT'] > 9000 and known(r['DAY']) and r['DAY'] > d('2025-01-01'))),
]


@unittest.skipUnless(have_module('dbfread'),
                     'python3-dbfread is not installed (apt-get install python3-dbfread)')
class DbfreadWhereTest(PeerTestCase):
    """dbftool dump --where selects the records that dbfread, filtering the same table in
    Python, selects."""

    def test_where_selects_what_dbfread_filtering_selects(self):
        import dbfread
        table = self.path('every')
        run([DBFTOOL, 'create', table] + WHERE_FIELDS)
        rows = where_rows(400)
        run([DBFTOOL, 'append', table],
            ('\n'.join(where_record_line(r) for r in rows) + '\n').encode('utf-8'))
        path = find_file(self.dir, 'every', '.dbf')
        records = dbfread.DBF(path, encoding='cp437', char_decode_errors='strict',
                              load=True).records
        self.assertEqual(len(records), len(rows))
        for expression, predicate in WHERE_CASES:
            with self.subTest(where=expression):
                wanted = [n for n, r in enumerate(records, 1) if predicate(r)]
                out = run([DBFTOOL, 'dump', table, '--where', expression]).decode('utf-8')
                got = [json.loads(line)['recno'] for line in out.splitlines()]
                self.assertEqual(got, wanted)
                # Every case selects some records and leaves others out.
                self.assertTrue(0 < len(wanted) < len(records), expression)


# ------------------------------------------------------------------------- the header's year

@unittest.skipUnless(have_module('dbf') and have_module('dbfread'),
                     'python3-dbf and python3-dbfread are needed (apt-get install python3-dbf '
                     'python3-dbfread)')
class HeaderDateTest(PeerTestCase):
    """info's date of the last update is dbfread's `date`, whether the writer stored the year
    as year - 1900 (dBASE, dbftool) or as two digits (python3-dbf's FoxPro kinds)."""

    def info_date(self, table):
        out = run([DBFTOOL, 'info', table]).decode('utf-8')
        line = [l for l in out.splitlines() if l.startswith('last update:')][0]
        return datetime.date.fromisoformat(line.split()[-1])

    def year_byte(self, path):
        with open(path, 'rb') as f:
            return f.read(2)[1]

    def test_info_gives_the_date_dbfread_gives(self):
        import dbf
        import dbfread
        before = datetime.date.today()
        foxpro = self.path('fox.dbf')
        table = dbf.Table(foxpro, 'NAME C(10); NOTE M', dbf_type='fp')
        table.open(dbf.READ_WRITE)
        table.append(('a', 'memo'))
        table.close()
        ours = dbftool_write(self.path('ours'), ROWS[:1], with_memo=False)
        after = datetime.date.today()
        cases = [(foxpro, 0xF5, lambda b: b < 80), (ours, 0x03, lambda b: b >= 100)]
        for path, version, stored in cases:
            with self.subTest(table=os.path.basename(path)):
                with open(path, 'rb') as f:
                    self.assertEqual(f.read(1)[0], version)
                # python3-dbf's FoxPro tables hold two digits, dbftool's year - 1900.
                self.assertTrue(stored(self.year_byte(path)), self.year_byte(path))
                self.assertEqual(self.info_date(path), dbfread.DBF(path).date)
                self.assertTrue(before <= self.info_date(path) <= after, self.info_date(path))

    def test_a_visual_foxpro_table_is_named_as_such(self):
        import dbf
        path = self.path('vfp.dbf')
        table = dbf.Table(path, 'NAME C(10)', dbf_type='vfp')
        table.open(dbf.READ_WRITE)
        table.append(('a',))
        table.close()
        result = subprocess.run([DBFTOOL, 'info', path], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b'version:       30h (Visual FoxPro)\n', result.stdout)


def main():
    global DBFTOOL
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--dbftool', required=True, help='path of the dbftool program')
    args, rest = parser.parse_known_args()
    DBFTOOL = os.path.abspath(args.dbftool)
    exchange_matrix.DBFTOOL = DBFTOOL
    program = unittest.main(argv=[sys.argv[0], '-v'] + rest, exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        for test, reason in result.skipped:
            print('skipped: %s: %s' % (test.id(), reason))
        sys.exit(SKIPPED_ALL)
    if result.testsRun == 0:
        print('no test ran')
        sys.exit(1)


if __name__ == '__main__':
    main()
