"""What the interoperability tests share: running a program, finding a table's file whatever the
case of its name, and whether a peer is installed."""

import os
import shutil
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
XBASE_PEER = os.path.join(HERE, 'xbase_peer.pl')


def run(args, stdin=None, env=None):
    """The program's standard output; an exit status other than 0 fails the test with its
    standard error."""
    result = subprocess.run(args, input=stdin, capture_output=True, env=env)
    if result.returncode != 0:
        raise AssertionError('%s exited with %d: %s' % (
            args, result.returncode, result.stderr.decode(errors='replace')))
    return result.stdout


def find_file(directory, base, ext):
    """The file base.ext in directory, whatever the case of its name."""
    wanted = (base + ext).lower()
    for entry in os.listdir(directory):
        if entry.lower() == wanted:
            return os.path.join(directory, entry)
    raise AssertionError('no %s%s in %s: %s' % (base, ext, directory, os.listdir(directory)))


def have_module(name):
    try:
        __import__(name)
        return True
    except ImportError:
        return False


def have_xbase():
    return bool(shutil.which('perl')) and subprocess.run(
        ['perl', '-MXBase', '-MJSON::PP', '-e', '1'], capture_output=True).returncode == 0
