#!/usr/bin/python3
"""Makes the seed corpus of the table fuzz target in fuzz/corpus/.

    /usr/bin/python3 fuzz/make_corpus.py --dbftool build/dbftool/dbftool

Each seed is a 2-byte little-endian length L, L bytes of a table file (.DBF) and then its memo
file (.DBT), as fuzz/table_fuzz.cpp reads them; the code page seeds also end with a .cpg file
for fuzz/dbftool_fuzz.cpp. The valid seeds are tables written by dbftool
(03h, 83h, 8Bh), by python3-dbf (83h with its short last memo block), by Perl's XBase (8Bh, and
84h, its dBASE IV with memo) and dBASE 7 tables (04h, 8Ch) built here from the published layout;
the damaged ones are those tables with one part broken. The FoxPro seeds are python3-dbf's
Visual FoxPro (30h) and FoxPro 2 (F5h) tables, whose .FPT the target reads as well (it writes
the memo bytes as both memo files), and damaged variants of the first.
"""

import argparse
import json
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, 'corpus')
XBASE_PEER = os.path.join(HERE, '..', 'interop', 'xbase_peer.pl')

RECORDS = [
    {'fields': {'NAME': 'Café', 'QTY': '3.50', 'DAY': '20240517', 'OK': 'T'},
     'memos': {'NOTE': 'première ligne\nseconde ligne\n'}},
    {'deleted': True, 'fields': {'NAME': 'effacé', 'QTY': '-1', 'OK': 'F'}},
    {'fields': {'NAME': 'long'}, 'memos': {'NOTE': ('mot ' * 150) + '\n' + 'x' * 300}},
]
FIELDS = ['NAME:C:12', 'QTY:N:6:2', 'DAY:D', 'OK:L']


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def find(directory, name):
    for entry in os.listdir(directory):
        if entry.lower() == name.lower():
            return os.path.join(directory, entry)
    return None


def pack(dbf, dbt=b'', cpg=None):
    """The input of the targets; with a .cpg (fuzz/dbftool_fuzz.cpp) the length word's top bit
    is set and the .cpg and its length end the input."""
    if cpg is None:
        return struct.pack('<H', len(dbf)) + dbf + dbt
    return struct.pack('<H', len(dbf) | 0x8000) + dbf + dbt + cpg + bytes([len(cpg)])


def dbftool_table(tool, directory, name, memo, memo83=False):
    table = os.path.join(directory, name)
    fields = FIELDS + (['NOTE:M'] if memo else [])
    subprocess.run([tool, 'create', table] + (['--memo83'] if memo83 else []) + fields,
                   check=True)
    records = RECORDS if memo else [{k: v for k, v in r.items() if k != 'memos'} for r in RECORDS]
    lines = ''.join(json.dumps(r, ensure_ascii=False) + '\n' for r in records)
    subprocess.run([tool, 'append', table], input=lines.encode('utf-8'), check=True)
    dbf = read(find(directory, name + '.dbf'))
    dbt_path = find(directory, name + '.dbt')
    return dbf, read(dbt_path) if dbt_path else b''


def dbf_table(directory):
    import dbf
    path = os.path.join(directory, 'pydbf.dbf')
    table = dbf.Table(path, 'NAME C(12); NOTE M', dbf_type='db3', codepage='cp437')
    table.open(dbf.READ_WRITE)
    table.append(('un', 'texte\r\nsur deux lignes'))
    table.append(('deux', 'y' * 600))
    table.close()
    return read(path), read(os.path.join(directory, 'pydbf.dbt'))


def xbase_table(directory):
    path = os.path.join(directory, 'xbase.dbf')
    spec = {'fields': [['NAME', 'C', 12, 0], ['NOTE', 'M', 10, 0]],
            'records': [{'deleted': False, 'values': ['un', 'texte\r\nde XBase']},
                        {'deleted': True, 'values': ['deux', 'z' * 700]}]}
    subprocess.run(['perl', XBASE_PEER, 'write', path, '0x8b'],
                   input=json.dumps(spec).encode('utf-8'), check=True)
    return read(path), read(os.path.join(directory, 'xbase.dbt'))


def foxpro_table(directory, kind):
    import datetime
    from decimal import Decimal
    import dbf
    path = os.path.join(directory, 'fox' + kind + '.dbf')
    if kind == 'vfp':
        fields = 'NAME C(12) null; I I; B B; Y Y; T T; NOTE M; PIC P'
        rows = [('un', -5, 3.25, Decimal('12.3456'), datetime.datetime(2024, 2, 29, 13, 45, 6),
                 'texte\r\nsur deux lignes', b'\x00\x01'),
                (dbf.Null, 7, -0.5, Decimal('0'), None, 'y' * 600, b'')]
    else:
        fields = 'NAME C(12); QTY N(6,2); NOTE M; GEN G'
        rows = [('un', 1.5, 'texte', b'OLE'), ('deux', None, 'z' * 300, b'')]
    table = dbf.Table(path, fields, dbf_type=kind)
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    table.close()
    return read(path), read(os.path.join(directory, 'fox' + kind + '.fpt'))


def damaged_fpt(name, dbf, fpt):
    """Variants of python3-dbf's Visual FoxPro table with its .FPT broken."""
    header_length = struct.unpack('<H', dbf[8:10])[0]
    record_length = struct.unpack('<H', dbf[10:12])[0]
    # NOTE, the first record's memo pointer: 4 bytes before PIC's, then _NullFlags.
    note = header_length + 1 + 12 + 4 + 8 + 8 + 8
    seeds = {}
    seeds[name + '-block-past-end'] = (dbf[:note] + b'\xff\xff\x00\x00' + dbf[note + 4:], fpt)
    seeds[name + '-block-in-header'] = (dbf[:note] + b'\x01\x00\x00\x00' + dbf[note + 4:], fpt)
    block = struct.unpack('<I', dbf[note:note + 4])[0]
    size = struct.unpack('>H', fpt[6:8])[0]
    at = block * size
    seeds[name + '-length-past-end'] = (dbf, fpt[:at + 4] + b'\x7f\xff\xff\xff' + fpt[at + 8:])
    seeds[name + '-next-free-inside'] = (dbf, struct.pack('>I', block) + fpt[4:])
    seeds[name + '-block-size-0'] = (dbf, fpt[:6] + b'\0\0' + fpt[8:])
    seeds[name + '-memo-cut'] = (dbf, fpt[:at + 20])
    seeds[name + '-null-flags-cut'] = (dbf[:header_length] + dbf[header_length:][:record_length - 1],
                                       fpt)
    return seeds


def xbase_dbase4_table(directory):
    path = os.path.join(directory, 'xbase4.dbf')
    spec = {'fields': [['NAME', 'C', 12, 0], ['RATE', 'F', 10, 3], ['NOTE', 'M', 10, 0]],
            'records': [{'deleted': False, 'values': ['un', -1.5, 'note de XBase']}]}
    subprocess.run(['perl', XBASE_PEER, 'write', path, '0x04'],
                   input=json.dumps(spec).encode('utf-8'), check=True)
    return read(path), read(os.path.join(directory, 'xbase4.dbt'))


def dbase7_double(value):
    bits = struct.unpack('>Q', struct.pack('>d', value))[0]
    bits = (~bits & (2 ** 64 - 1)) if bits >> 63 else bits | (1 << 63)
    return struct.pack('>Q', bits)


def dbase7_long(value):
    return struct.pack('>I', (value & 0xFFFFFFFF) ^ 0x80000000)


def dbase7_table(version):
    """A dBASE 7 table (04h, or 8Ch with its memo file) of every binary type, a field
    properties structure and two records, from the published layout."""
    fields = [('CUSTOMER_NAME', 'C', 10), ('COUNT', 'I', 4), ('ID', '+', 4), ('RATE', 'O', 8),
              ('STAMP', '@', 8)] + ([('NOTE', 'M', 10)] if version == 0x8C else [])
    properties = struct.pack('<8H', 1, 16, 0, 31, 0, 31, 31, 31) + b'\0' * 15
    record_length = 1 + sum(f[2] for f in fields)
    header_length = 68 + 48 * len(fields) + 1 + len(properties)
    header = bytearray(68)
    header[0] = version
    header[1:4] = bytes([126, 12, 31])
    header[4:12] = struct.pack('<IHH', 2, header_length, record_length)
    header[28] = 1
    header[29] = 0x57
    header[32:40] = b'DBWINUS0'
    for name, kind, width in fields:
        d = bytearray(48)
        d[:len(name)] = name.encode('ascii')
        d[32], d[33] = ord(kind), width
        if kind == '+':
            d[40:44] = struct.pack('<I', 3)
        header += d
    header += b'\r' + properties
    memo = (lambda block: b'%10d' % block) if version == 0x8C else (lambda block: b'')
    records = (b' ' + b'premier'.ljust(10) + dbase7_long(-5) + dbase7_long(1) +
               dbase7_double(0.1) + dbase7_double(2460448 * 86400000.0 + 49507250) + memo(1) +
               b'*' + b'second'.ljust(10) + b'\0' * 4 + dbase7_long(2) + b'\0' * 16 +
               (b' ' * 10 if version == 0x8C else b''))
    dbt = b''
    if version == 0x8C:
        text = b'une note\r\nde dBASE 7'
        block = b'\xff\xff\x08\x00' + struct.pack('<I', len(text) + 8) + text
        dbt = (struct.pack('<I', 2) + b'\0' * 16 + struct.pack('<H', 512)).ljust(512, b'\0') + \
            block.ljust(512, b'\0')
    return bytes(header) + records + b'\x1a', dbt


def damaged_dbase7(dbf, dbt):
    """dBASE 7 headers with one part broken."""
    fields = (struct.unpack('<H', dbf[8:10])[0] - 68 - 1 - 31) // 48
    props = 68 + 48 * fields + 1
    seeds = {}
    seeds['dbase7-8ch-properties-size'] = (dbf[:props + 14] + b'\xff\x7f' + dbf[props + 16:], dbt)
    seeds['dbase7-8ch-properties-cut'] = (dbf[:props + 10], dbt)
    seeds['dbase7-8ch-descriptor-cut'] = (dbf[:68 + 48 * 2 + 20], dbt)
    seeds['dbase7-8ch-no-terminator'] = (dbf[:props - 1] + b' ' + dbf[props:], dbt)
    seeds['dbase7-8ch-long-width'] = (dbf[:68 + 48 + 33] + b'\x02' + dbf[68 + 48 + 34:], dbt)
    seeds['dbase7-8ch-header-length-short'] = (dbf[:8] + struct.pack('<H', 120) + dbf[10:], dbt)
    return seeds


def damaged(name, dbf, dbt, header_length):
    """Variants of a valid memo table with one part broken."""
    first_record = header_length
    seeds = {}
    seeds[name + '-header-cut'] = (dbf[:20], dbt)
    seeds[name + '-bad-version'] = (b'\x04' + dbf[1:], dbt)
    seeds[name + '-version-f5'] = (b'\xf5' + dbf[1:], dbt)
    seeds[name + '-record-length-0'] = (dbf[:10] + b'\0\0' + dbf[12:], dbt)
    seeds[name + '-header-past-end'] = (dbf[:8] + b'\xff\xff' + dbf[10:], dbt)
    seeds[name + '-partial-record'] = (dbf[:first_record + 7], dbt)
    seeds[name + '-no-memo-file'] = (dbf, b'')
    seeds[name + '-memo-cut'] = (dbf, dbt[:530])
    # The memo field of the first record (the last 10 bytes of it) points past the memo file.
    record_length = struct.unpack('<H', dbf[10:12])[0]
    end = first_record + record_length
    seeds[name + '-block-past-end'] = (dbf[:end - 10] + b'      9999' + dbf[end:], dbt)
    seeds[name + '-block-negative'] = (dbf[:end - 10] + b'        -3' + dbf[end:], dbt)
    seeds[name + '-huge-memo-length'] = (dbf, dbt[:512] + b'\xff\xff\x08\x00\xff\xff\xff\x7f' +
                                       dbt[520:])
    # The first memo's text without any end: no 1Ah, no length.
    seeds[name + '-memo-unended'] = (dbf, dbt[:512] + bytes(b if b != 0x1a else 0x41
                                                            for b in dbt[512:]))
    return seeds


def code_page_seeds(name, dbf, dbt):
    """A table with other language driver ids in byte 29 and with .cpg files beside it, hostile
    ones too: a name no page has, bytes that are no text, nothing, the longest a seed holds."""
    seeds = {}
    for driver in (0x00, 0x03, 0x57, 0x64, 0xC8, 0xFF):
        seeds['%s-driver-%02x' % (name, driver)] = (dbf[:29] + bytes([driver]) + dbf[30:], dbt)
    cpgs = {'1252': b'1252', 'utf8': b'UTF-8\r\n', 'unknown': b'EBCDIC-37', 'empty': b'',
            'bytes': bytes(range(0x80, 0x100)), 'long': b'ANSI ' * 51, 'nul': b'12\x0052'}
    for label, cpg in cpgs.items():
        seeds['%s-cpg-%s' % (name, label)] = (dbf, dbt, cpg)
    return seeds


def foxpro_seeds(directory):
    seeds = {'python-dbf-vfp': foxpro_table(directory, 'vfp'),
             'python-dbf-fp': foxpro_table(directory, 'fp')}
    seeds.update(damaged_fpt('python-dbf-vfp', *seeds['python-dbf-vfp']))
    return seeds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--dbftool', required=True)
    tool = os.path.abspath(parser.parse_args().dbftool)
    os.makedirs(CORPUS, exist_ok=True)
    seeds = {}
    with tempfile.TemporaryDirectory() as directory:
        seeds['dbftool-03h'] = dbftool_table(tool, directory, 'plain', memo=False)
        seeds['dbftool-83h'] = dbftool_table(tool, directory, 'memo83', memo=True, memo83=True)
        seeds['dbftool-8bh'] = dbftool_table(tool, directory, 'memo8b', memo=True)
        seeds['python-dbf-83h'] = dbf_table(directory)
        seeds['xbase-8bh'] = xbase_table(directory)
        seeds['xbase-84h'] = xbase_dbase4_table(directory)
        seeds['dbase7-04h'] = dbase7_table(0x04)
        seeds['dbase7-8ch'] = dbase7_table(0x8C)
        seeds.update(damaged_dbase7(*seeds['dbase7-8ch']))
        header_length = struct.unpack('<H', seeds['dbftool-83h'][0][8:10])[0]
        seeds.update(damaged('dbftool-83h', *seeds['dbftool-83h'], header_length))
        seeds.update(damaged('dbftool-8bh', *seeds['dbftool-8bh'], header_length))
        seeds.update(foxpro_seeds(directory))
        seeds.update(code_page_seeds('dbftool-8bh', *seeds['dbftool-8bh']))
        seeds.update(code_page_seeds('python-dbf-vfp', *seeds['python-dbf-vfp']))
    for name, seed in sorted(seeds.items()):
        with open(os.path.join(CORPUS, name), 'wb') as f:
            f.write(pack(*seed))
    print('%d seeds in %s' % (len(seeds), CORPUS))


if __name__ == '__main__':
    main()
