#!/usr/bin/python3
"""Checks the man pages against the programs, so that a page cannot silently fall behind.

For each page:
  - man --warnings and groff -man -ww format it without a single line on standard error;
  - the screen texts that the programs show (help screens, questions, status rows, the purge
    warning) appear in the page exactly, as the program's code page 437 strings decode;
  - EXIT STATUS has an entry for every code the page must list, and every entry of a run-time
    error names the meaning that the program prints for it (platform/dos_errors.cpp).
For dbftool(1): every subcommand of `dbftool --help` has its own subsection and a SYNOPSIS line,
no subsection names a subcommand that does not exist, and every option of `dbftool X --help` is
described in the subsection of X and shown in its SYNOPSIS line. For catalog(1) and purge(1):
every option that `PROGRAM --help` names is an entry of OPTIONS.

    check_man_pages.py --source DIR --catalog BIN --purge BIN --dbftool BIN
Exit status 0 when every page passes, 1 otherwise (each problem on one line).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

problems = []


def problem(page, text):
    problems.append('%s: %s' % (page, text))


def run(argv, cwd=None, env=None):
    return subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def man_env(width=None):
    env = dict(os.environ, LC_ALL='C.UTF-8')
    env.pop('MANWIDTH', None)
    env.pop('MANOPT', None)
    if width:
        env['MANWIDTH'] = str(width)
    return env


def check_formatting(path, name):
    for argv in (['man', '--warnings', '-E', 'UTF-8', '-l', path],
                 ['groff', '-man', '-ww', '-z', path]):
        result = run(argv, env=man_env())
        if result.returncode != 0:
            problem(name, '%s exits with %d' % (' '.join(argv[:2]), result.returncode))
        for line in result.stderr.decode('utf-8', 'replace').splitlines():
            problem(name, '%s: %s' % (argv[0], line))


def rendered(path):
    """The page as man shows it, every paragraph on one line (no breaks, no hyphenation), with
    the typographic hyphens and minus signs as '-' and runs of blanks as one."""
    text = run(['man', '-E', 'UTF-8', '-l', path], env=man_env(3000)).stdout.decode('utf-8')
    text = re.sub('.\b', '', text)  # overstrike, should a pager setting leave any
    for dash in ('\u2010', '\u2011', '\u2212'):
        text = text.replace(dash, '-')
    text = text.replace('\u2018', "'").replace('\u2019', "'")
    text = text.replace('\u201c', '"').replace('\u201d', '"')
    return re.sub(r'[ \t]+', ' ', text)


def squeeze(text):
    return re.sub(r'\s+', ' ', text).strip()


# --- the program's strings --------------------------------------------------------------------

def cpp_literals(code):
    """The string literals of C++ code, decoded from code page 437 (\\xNN escapes included)."""
    out = []
    for m in re.finditer(r'"((?:[^"\\]|\\.)*)"', code):
        raw = m.group(1)
        data = bytearray()
        i = 0
        while i < len(raw):
            c = raw[i]
            if c == '\\':
                nxt = raw[i + 1]
                if nxt == 'x':
                    hexd = re.match(r'[0-9a-fA-F]+', raw[i + 2:]).group(0)
                    data.append(int(hexd, 16))
                    i += 2 + len(hexd)
                    continue
                data.extend({'r': b'\r', 'n': b'\n', 't': b'\t', '"': b'"',
                             '\\': b'\\'}[nxt])
                i += 2
                continue
            data.extend(c.encode('ascii'))
            i += 1
        out.append(data.decode('cp437'))
    return out


def function_body(code, signature):
    start = code.index(signature)
    end = code.index('\n}\n', start)
    return code[start:end]


# Screen texts: (source file, where in it, pages). "where" is a list of the named constants of
# the screens' texts (screen/toolkit/screen_texts.h) whose literals are all screen text, or a list
# of literals as they stand in the source file.
SCREEN_TEXTS_FILE = 'screen/toolkit/screen_texts.h'
SCREEN_TEXTS = [
    (SCREEN_TEXTS_FILE,
     ['kHelpHeading', 'kListHelpCursor', 'kListHelp', 'kListDeletedMark', 'kListLabel'],
     ['catalog', 'dbftool']),
    (SCREEN_TEXTS_FILE,
     ['kFormHelp', 'kDeletedMark', 'kFormRecord', 'kRecordChanged', 'kSaveQuestion',
      'kHelpHint'], ['catalog', 'dbftool']),
    (SCREEN_TEXTS_FILE,
     ['kEditMemoQuestion', 'kNoMemo', 'kMemo', 'kReadOnlyTooManyLines', 'kReadOnlyAltered',
      'kReadOnlyCodePage', 'kNotInCodePage', 'kTooLongInCodePage'],
     ['dbftool']),
    (SCREEN_TEXTS_FILE, ['kViewerKeys', 'kLineLabel'], ['dbftool']),
    (SCREEN_TEXTS_FILE, ['kInsertMode', 'kOverwriteMode', 'kColumnLabel'], ['dbftool']),
    (SCREEN_TEXTS_FILE, ['kScanTitle', 'kActiveFile'], ['catalog']),
    ('catalog/catalog_program.cpp', ['"DISK.CFG"', '"tempo.dbf"'], ['catalog']),
    (SCREEN_TEXTS_FILE, ['kPurgeTitle', 'kPurgeWarning', 'kPurgeQuestion'], ['purge']),
]


def text_constants(code):
    """The named text constants of a header: name -> the literals of its value."""
    return {m.group(1): cpp_literals(m.group(2)) for m in
            re.finditer(r'constexpr std::string_view (k\w+)(?:\[\])? =(.*?);', code, re.S)}


def check_screen_texts(source, pages):
    for file, where, names in SCREEN_TEXTS:
        code = open(os.path.join(source, file), encoding='utf-8').read()
        constants = text_constants(code)
        texts = []
        for item in where:
            if item.startswith('"'):
                if item not in code:
                    problem(file, '%s is no longer in the program: update the man pages and '
                            'man/check_man_pages.py' % item)
                texts.extend(cpp_literals(item))
            elif item not in constants:
                problem(file, '%s is no longer in the program: update the man pages and '
                        'man/check_man_pages.py' % item)
            else:
                texts.extend(constants[item])
        for text in texts:
            wanted = squeeze(text)
            if not any(c.isalnum() for c in wanted):
                continue  # blanks and frame lines
            for name in names:
                if wanted not in pages[name]['text']:
                    problem(name, 'the screen text "%s" (%s) is not in the page' % (wanted, file))


# --- exit codes -------------------------------------------------------------------------------

def run_time_errors(source):
    """The run-time errors of doc/errors.md ("## Run-time errors"): code -> text. errors_doc_tests
    holds the page to the texts that the layers register."""
    page = open(os.path.join(source, 'doc/errors.md'), encoding='utf-8').read()
    section = re.search(r'^## Run-time errors\n(.*?)(?=^## )', page, re.M | re.S).group(1)
    return {int(n): text for n, text in
            re.findall(r'^\| (\d+) \| \d+ \| ([^|]*?) \|', section, re.M)}


def exit_section(roff):
    m = re.search(r'^\.SH "?EXIT STATUS"?\n(.*?)(?=^\.SH )', roff, re.M | re.S)
    return m.group(1) if m else ''


def exit_entries(roff):
    """The entries of the EXIT STATUS section: (code, text of its paragraph)."""
    m = re.search(r'^\.SH "?EXIT STATUS"?\n(.*?)(?=^\.SH )', roff, re.M | re.S)
    if not m:
        return None
    entries = []
    lines = m.group(1).splitlines()
    for i, line in enumerate(lines):
        if line == '.TP' and i + 1 < len(lines):
            tag = re.match(r'\.B (\d+)$', lines[i + 1])
            if not tag:
                continue
            body = []
            for nxt in lines[i + 2:]:
                if re.match(r'\.(TP|PP|SH|SS)\b', nxt):
                    break
                body.append(nxt)
            entries.append((int(tag.group(1)), normalized_roff('\n'.join(body))))
    return entries


def normalized_roff(text):
    """Roff source as plain text, near enough for word searches."""
    text = re.sub(r'^\.\\".*$', '', text, flags=re.M)
    text = re.sub(r'^\.[A-Z]+ ?', '', text, flags=re.M)
    text = re.sub(r'\\f[BIRP]', '', text)
    text = text.replace('\\-', '-').replace('\\(aq', "'").replace('\\e', '\\').replace('"', '')
    return squeeze(text)


def check_exit_codes(name, roff, required, errors):
    entries = exit_entries(roff)
    if entries is None:
        problem(name, 'no EXIT STATUS section')
        return
    tags = {code for code, _ in entries}
    if 'doc/errors.md' not in exit_section(roff):
        problem(name, 'EXIT STATUS does not point to doc/errors.md')
    for code in sorted(required - tags):
        problem(name, 'EXIT STATUS has no entry for %d' % code)
    for code, text in errors.items():
        low = code & 0xFF
        if low not in tags:
            continue
        meaning = '(%s)' % text if code == low else '(%d, %s)' % (code, text)
        if not any(c == low and meaning in body for c, body in entries):
            problem(name, 'the entry %d of EXIT STATUS does not say %s' % (low, meaning))


# --- options and subcommands ------------------------------------------------------------------

def help_section(text, title):
    """The first words of the indented lines of a section of CLI11's help ("Options:")."""
    m = re.search(r'^%s\n((?:  .*\n?)*)' % re.escape(title), text, re.M)
    if not m:
        return []
    return [line.split()[0] for line in m.group(1).splitlines() if not line.startswith('   ')]


def long_options(words):
    out = []
    for word in words:
        out.extend(o for o in word.split(',') if o.startswith('--') and o != '--help')
    return out


def subsection(roff, title_start):
    m = re.search(r'^\.SS "?%s[ "].*?\n(.*?)(?=^\.S[HS] )' % re.escape(title_start), roff,
                  re.M | re.S)
    return normalized_roff(m.group(1)) if m else None


def synopsis_line(roff, command):
    m = re.search(r'^\.SH SYNOPSIS\n(.*?)(?=^\.SH )', roff, re.M | re.S)
    if not m:
        return None
    for block in m.group(1).split('.br\n'):
        if block.startswith('.B dbftool %s\n' % command):
            return normalized_roff(block)
    return None


def check_dbftool(name, roff, dbftool):
    top = run([dbftool, '--help']).stdout.decode('utf-8')
    commands = help_section(top, 'Subcommands:')
    if not commands:
        problem(name, '`dbftool --help` lists no subcommands')
    documented = re.findall(r'^\.SS "dbftool (\S+)', roff, re.M)
    for extra in sorted(set(documented) - set(commands)):
        problem(name, 'documents "dbftool %s", which `dbftool --help` does not list' % extra)
    options = normalized_roff(re.search(r'^\.SH OPTIONS\n(.*?)(?=^\.SH )', roff,
                                        re.M | re.S).group(1))
    for option in long_options(help_section(top, 'Options:')) + ['--help']:
        if option not in options.split():
            problem(name, 'OPTIONS does not describe %s of `dbftool --help`' % option)
    for command in commands:
        section = subsection(roff, 'dbftool ' + command)
        synopsis = synopsis_line(roff, command)
        if section is None:
            problem(name, 'no subsection .SS "dbftool %s ..." for the subcommand %s' %
                    (command, command))
            continue
        if synopsis is None:
            problem(name, 'SYNOPSIS has no line ".B dbftool %s"' % command)
            synopsis = ''
        text = run([dbftool, command, '--help']).stdout.decode('utf-8')
        wanted = long_options(help_section(text, 'Options:'))
        for option in wanted:
            if not re.search(r'(?<![\w-])%s(?![\w-])' % re.escape(option), section):
                problem(name, 'the subsection of %s does not describe %s' % (command, option))
            if not re.search(r'(?<![\w-])%s(?![\w-])' % re.escape(option), synopsis):
                problem(name, 'the SYNOPSIS line of %s does not show %s' % (command, option))
        for option in re.findall(r'(?<![\w-])--[a-z0-9][a-z0-9-]*', synopsis):
            if option not in wanted:
                problem(name, 'the SYNOPSIS line of %s shows %s, which `dbftool %s --help` '
                        'does not list' % (command, option, command))
    # Every code the program's own help names has an entry.
    codes = set()
    for number in re.findall(r'(?<![\w.])(\d+)(?![\w.])', top.split('Subcommands:')[-1]):
        if int(number) != 0:
            codes.add(int(number) & 0xFF)
    return codes


def check_program_options(name, roff, program):
    """The options that `PROGRAM --help` names are entries of OPTIONS."""
    with tempfile.TemporaryDirectory() as scratch:  # nothing there to catalogue or delete
        result = run([program, '--help'], cwd=scratch)
    m = re.search(r'^\.SH OPTIONS\n(.*?)(?=^\.SH )', roff, re.M | re.S)
    tags = re.findall(r'^\.TP\n\.BR? (\\-\\-[a-z-\\]+)', m.group(1) if m else '', re.M)
    tags = {t.replace('\\-', '-') for t in tags}
    for option in ('--help', '--version'):
        if option not in tags:
            problem(name, 'OPTIONS has no entry for %s' % option)
    if result.returncode != 0:
        print('note: `%s --help` exits with %d; its options are not compared' %
              (name, result.returncode))
        return
    said = result.stdout.decode('utf-8', 'replace')
    for option in sorted(set(re.findall(r'(?<![\w./-])--[a-z][a-z-]*', said))):
        if option not in tags:
            problem(name, 'OPTIONS has no entry for %s, which `%s --help` names' % (option, name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    parser.add_argument('--catalog', required=True)
    parser.add_argument('--purge', required=True)
    parser.add_argument('--dbftool', required=True)
    args = parser.parse_args()
    for program in ('catalog', 'purge', 'dbftool'):
        setattr(args, program, os.path.abspath(getattr(args, program)))

    errors = run_time_errors(args.source)
    all_errors = {code & 0xFF for code in errors}
    pages = {}
    for name in ('catalog', 'purge', 'dbftool'):
        path = os.path.join(args.source, 'man', name + '.1')
        roff = open(path, encoding='utf-8').read()
        pages[name] = {'path': path, 'roff': roff, 'text': squeeze(rendered(path))}
        check_formatting(path, name + '.1')

    check_screen_texts(args.source, pages)
    dbftool_codes = check_dbftool('dbftool.1', pages['dbftool']['roff'], args.dbftool)
    check_program_options('catalog', pages['catalog']['roff'], args.catalog)
    check_program_options('purge', pages['purge']['roff'], args.purge)

    # catalog(1) and dbftool(1) list every code of the run-time; purge(1) those it can meet.
    required = {
        'catalog': all_errors | {109},
        'dbftool': all_errors | {1, 65, 105, 106, 107, 108, 109} | dbftool_codes,
        'purge': {1, 2, 3, 4, 5, 6, 29, 30, 109, 203, 255},
    }
    for name, codes in required.items():
        check_exit_codes(name + '.1', pages[name]['roff'], codes, errors)

    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
