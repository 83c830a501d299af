#!/usr/bin/python3
"""Code pages of tables exchanged between dbftool and independent dBASE tools from Debian.

Each peer on fixtures made at test time:
  - python3-dbf writes 03h and 83h tables (dBASE III and Clipper) in seven code pages, GDAL's
    ogr2ogr writes its default ISO 8859-1 table (byte 29 57h) and a UTF-8 one (a .cpg file):
    every value that `dbftool dump` shows, as JSON and as CSV, is the value python3-dbfread reads;
  - `dbftool create` (with and without --encoding) and `dbftool append` write a table:
    python3-dbfread and GDAL (ogr2ogr -f CSV) read back the text that was appended;
  - dbftool's table of language driver ids agrees with python3-dbfread's.

Run with Debian's Python:
    /usr/bin/python3 interop/code_pages_test.py --dbftool build/dbftool/dbftool [TestCase ...]
A test whose peer is not installed is skipped with the package to install; when every test that
ran was skipped the exit status is 77, which CTest reports as a skip.
"""

import argparse
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

DBFTOOL = None  # set from the command line
SKIPPED_ALL = 77
LANGUAGE_DRIVER = 29

# Each code page with text that it holds (and 437, 850 and 1252 with what the others lack).
PAGES = [
    ('cp437', 'Café crème, Zoë ½', 'première ligne\r\nÿ fin'),
    ('cp850', 'Ångström façade Øre', 'ÿ ÞÐ\r\nseconde'),
    ('cp852', 'Łódź, Žluťoučký kůň', 'Źdźbło\r\nŚląsk'),
    ('cp866', 'Привет, Ёлка', 'Съешь же ещё\r\nэтих булок'),
    ('cp1250', 'Zażółć gęślą jaźń', 'Příliš žluťoučký\r\nkůň'),
    ('cp1251', 'Съешь же ещё', 'Щука и Ёж\r\n№ 5'),
    ('cp1252', 'Œuvre naïve €5', '“quoted” — dash\r\nœ'),
]


def run(args, stdin=None, cwd=None):
    r = subprocess.run(args, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
    if r.returncode != 0:
        raise AssertionError('%s failed (%d): %s' % (args, r.returncode, r.stderr.decode()))
    return r.stdout


def have_module(name):
    try:
        __import__(name)
        return True
    except ImportError:
        return False


def dump_json(table, *options):
    out = run([DBFTOOL, 'dump', table] + list(options)).decode('utf-8')
    return [json.loads(line) for line in out.splitlines()]


def dump_csv(table, *options):
    out = run([DBFTOOL, 'dump', table, '--format', 'csv'] + list(options)).decode('utf-8')
    return list(csv.DictReader(io.StringIO(out, newline='')))


def read_with_dbfread(path, encoding=None):
    import dbfread
    return list(dbfread.DBF(path, encoding=encoding, char_decode_errors='strict', load=True))


def set_byte(path, offset, value):
    with open(path, 'r+b') as f:
        f.seek(offset)
        f.write(bytes([value]))


def header_byte(path, offset):
    with open(path, 'rb') as f:
        return f.read(offset + 1)[offset]


class CodePageTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='dbftool-code-pages-')
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def check_dump_equals_dbfread(self, table, peer, memos=()):
        """Every text of `dbftool dump` (JSON and CSV) against python3-dbfread's `peer`."""
        records = dump_json(table)
        rows = dump_csv(table)
        self.assertEqual(len(records), len(peer))
        self.assertEqual(len(rows), len(peer))
        for record, row, theirs in zip(records, rows, peer):
            for name, value in theirs.items():
                if name in memos:
                    self.assertEqual(record['memos'].get(name, ''),
                                     (value or '').replace('\r\n', '\n'), name)
                    self.assertEqual(row[name], (value or '').replace('\r\n', '\n'), name)
                elif isinstance(value, str):  # a character field (dbfread parses the others)
                    self.assertEqual(record['fields'][name].rstrip(' '), value, name)
                    self.assertEqual(row[name], value, name)


@unittest.skipUnless(have_module('dbf') and have_module('dbfread'),
                     'python3-dbf or python3-dbfread is not installed '
                     '(apt-get install python3-dbf python3-dbfread)')
class PythonDbfCodePagesTest(CodePageTestCase):
    """python3-dbf marks the code page it writes in byte 29."""

    def write_with_dbf(self, name, dbf_type, codepage, text, memo):
        import dbf
        table = dbf.Table(self.path(name), 'NAME C(30); NOTE M', codepage=codepage,
                          dbf_type=dbf_type)
        table.open(dbf.READ_WRITE)
        table.append((text, memo))
        table.append((text[::-1], ''))
        table.close()
        return self.path(name + '.dbf')

    def test_dump_shows_what_dbfread_reads_in_every_code_page(self):
        for dbf_type in ('db3', 'clp'):
            for codepage, text, memo in PAGES:
                with self.subTest(dbf_type=dbf_type, codepage=codepage):
                    name = dbf_type + codepage
                    path = self.write_with_dbf(name, dbf_type, codepage, text, memo)
                    peer = read_with_dbfread(path)
                    self.assertEqual(peer[0]['NAME'], text)  # what the peers agree on is the text
                    self.check_dump_equals_dbfread(self.path(name), peer, memos=('NOTE',))

    def test_encoding_overrides_a_byte_29_that_names_another_page(self):
        path = self.write_with_dbf('lying', 'db3', 'cp1251', 'Съешь же ещё', 'Щука')
        set_byte(path, LANGUAGE_DRIVER, 0x03)  # says 1252
        table = self.path('lying')
        # Read as the header says, the bytes are other letters, to dbftool as to dbfread.
        self.assertEqual(dump_json(table)[0]['fields']['NAME'].rstrip(),
                         read_with_dbfread(path)[0]['NAME'])
        self.assertNotEqual(dump_json(table)[0]['fields']['NAME'].rstrip(), 'Съешь же ещё')
        records = dump_json(table, '--encoding', '1251')
        self.assertEqual(records[0]['fields']['NAME'].rstrip(), 'Съешь же ещё')
        self.assertEqual(records[0]['memos']['NOTE'], 'Щука')
        info = run([DBFTOOL, 'info', table, '--encoding', 'cp1251']).decode('utf-8')
        self.assertIn('code page:     1251 (--encoding)\n', info)


@unittest.skipUnless(have_module('dbfread'),
                     'python3-dbfread is not installed (apt-get install python3-dbfread)')
class DbfreadLanguageDriversTest(CodePageTestCase):
    """dbftool's language driver ids against python3-dbfread's table."""

    # Where dbftool reads an id otherwise, on purpose (doc/formats.md, "Code pages").
    DIFFERENT = {
        0x00: '437 (assumed: language driver 00h)',  # dbfread: ASCII; this engine's old tables
        0x57: 'ISO-8859-1 (language driver 57h)',  # dbfread: cp1252; GDAL's ISO 8859-1
        0x98: '437 (assumed: language driver 98h is not known)',  # mac_greek: no C library page
    }
    NAMES = {'mac_roman': 'Mac Roman', 'mac_cyrillic': 'Mac Cyrillic',
             'mac_latin2': 'Mac Central European'}

    def test_every_language_driver_of_dbfread_names_the_same_code_page(self):
        from dbfread.codepages import codepages
        run([DBFTOOL, 'create', self.path('t'), 'A:C:1'])
        path = self.path('t.dbf')
        for driver, (codec, _) in sorted(codepages.items()):
            with self.subTest(driver='%02Xh' % driver):
                set_byte(path, LANGUAGE_DRIVER, driver)
                info = run([DBFTOOL, 'info', self.path('t')]).decode('utf-8')
                line = [l for l in info.splitlines() if l.startswith('code page:')][0]
                wanted = self.DIFFERENT.get(driver)
                if wanted is None:
                    name = self.NAMES.get(codec, codec[2:] if codec.startswith('cp') else codec)
                    wanted = '%s (language driver %02Xh)' % (name, driver)
                self.assertEqual(line, 'code page:     ' + wanted)


@unittest.skipUnless(shutil.which('ogr2ogr') and have_module('dbfread'),
                     'GDAL or python3-dbfread is not installed '
                     '(apt-get install gdal-bin python3-dbfread)')
class GdalCodePagesTest(CodePageTestCase):
    """GDAL's shapefile driver writes ISO 8859-1 marked 57h, or UTF-8 named in a .cpg file, and
    reads the page of a table from its .cpg file or byte 29."""

    ROWS = [('Café crème', 'Zoë'), ('Straße ½', 'Ærø')]
    UTF8_ROWS = [('Łódź Ёлка €', 'Ωμέγα'), ('日本語', 'x')]

    def write_with_gdal(self, name, rows, *options):
        source = self.path(name + '.csv')
        with open(source, 'w', encoding='utf-8', newline='') as f:
            w = csv.writer(f)
            w.writerow(['NAME', 'CITY'])
            w.writerows(rows)
        out = self.path(name)
        run(['ogr2ogr', '-f', 'ESRI Shapefile'] + list(options) + [out, source])
        return os.path.join(out, name)  # the table, without extension

    def test_dump_shows_what_dbfread_reads_of_gdals_tables(self):
        cases = [
            ('latin', self.ROWS, [], None, 0x57),
            ('utf', self.UTF8_ROWS, ['-lco', 'ENCODING=UTF-8'], 'utf-8', 0x00),
        ]
        for name, rows, options, encoding, driver in cases:
            with self.subTest(name=name):
                table = self.write_with_gdal(name, rows, *options)
                self.assertEqual(header_byte(table + '.dbf', LANGUAGE_DRIVER), driver)
                self.assertEqual(os.path.exists(table + '.cpg'), encoding is not None)
                peer = read_with_dbfread(table + '.dbf', encoding)
                self.assertEqual([(r['NAME'], r['CITY']) for r in peer], rows)
                self.check_dump_equals_dbfread(table, peer)

    def gdal_csv(self, path):
        out = run(['ogr2ogr', '-f', 'CSV', '/vsistdout/', path]).decode('utf-8')
        return list(csv.DictReader(io.StringIO(out, newline='')))

    def test_dbfread_and_gdal_read_the_text_of_tables_that_dbftool_creates(self):
        cases = [
            ([], 'Café crème ½', None),
            (['--encoding', '850'], 'Ångström Øre', None),
            (['--encoding', '852'], 'Łódź Žluťoučký', None),
            (['--encoding', '866'], 'Привет, Ёлка', None),
            (['--encoding', '1250'], 'Zażółć gęślą', None),
            (['--encoding', 'cp1251'], 'Съешь же ещё', None),
            (['--encoding', 'windows-1252'], 'Œuvre naïve €5', None),
            (['--encoding', 'ISO-8859-1'], 'Straße Ærø', None),
            (['--encoding', 'UTF-8'], 'Łódź Ёлка € 日本', 'utf-8'),
            (['--encoding', 'ISO-8859-2'], 'Łódź Žluťoučký', 'iso-8859-2'),
        ]
        for options, text, cpg_encoding in cases:
            with self.subTest(options=options):
                table = self.path('made')
                run([DBFTOOL, 'create', table] + options + ['NAME:C:40', 'QTY:N:5'])
                lines = [{'fields': {'NAME': text, 'QTY': 1}},
                         {'fields': {'NAME': text[::-1], 'QTY': 2}}]
                run([DBFTOOL, 'append', table],
                    ''.join(json.dumps(l, ensure_ascii=False) + '\n' for l in lines)
                    .encode('utf-8'))
                path = table + '.dbf'
                # dbfread takes the page from byte 29, and ignores a .cpg file.
                peer = read_with_dbfread(path, cpg_encoding)
                self.assertEqual([r['NAME'] for r in peer], [text, text[::-1]])
                self.assertEqual([r['NAME'] for r in self.gdal_csv(path)], [text, text[::-1]])
                self.check_dump_equals_dbfread(table, peer)


def main():
    global DBFTOOL
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--dbftool', required=True, help='path of the dbftool program')
    args, rest = parser.parse_known_args()
    DBFTOOL = os.path.abspath(args.dbftool)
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
