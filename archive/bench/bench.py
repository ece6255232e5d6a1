#!/usr/bin/env python3
"""Extraction benchmark, run by hand (it is not a test):

    python3 archive/bench/bench.py build/archive/bench/zip_bench [--runs N] [--work DIR]

Builds the payloads in a work directory (a Java runtime made with jlink,
10,000 small files in a few hundred directories, and the runtime stored
without compression), extracts each with UnzipFiles, Info-ZIP's unzip -qo and
bsdtar into that same file system, and reports the median wall time of the
runs, the peak resident memory, and the ratios; beside them the time zlib and
crc32 alone need to inflate the same entries from memory. It also reports the
peak memory of UnzipFiles for payloads of about 30, 90 and 270 MB.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv):
    """Runs argv to its end: (wall seconds, CPU seconds, peak resident KiB).
    The peak comes from GNU time: a child forked from this Python process
    would count the parent's pages it held before exec."""
    with tempfile.NamedTemporaryFile('r') as rss:
        start = time.perf_counter()
        child = subprocess.Popen(['/usr/bin/time', '-f', '%M', '-o', rss.name] + argv, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        took = time.perf_counter() - start
        if status != 0:
            sys.exit(f'{argv[0]} failed with status {status}')
        return took, usage.ru_utime + usage.ru_stime, int(rss.read().split()[-1])


def zip_tree(tree, archive, stored=False):
    if not os.path.exists(archive):
        subprocess.check_call(['zip', '-q', '-r', '-X'] + (['-0'] if stored else []) + [archive, '.'], cwd=tree)
    return archive


def make_runtime(work):
    tree = os.path.join(work, 'jre')
    if not os.path.isdir(tree):
        subprocess.check_call(['jlink', '--add-modules', 'java.base,java.desktop', '--output', tree])
    return tree


def make_small_files(work):
    """10,000 files of 100 to 4,000 bytes of text in 300 directories."""
    tree = os.path.join(work, 'small')
    if os.path.isdir(tree):
        return tree
    rng = random.Random(1)
    words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9))) for _ in range(500)]
    for i in range(10000):
        d = os.path.join(tree, f'd{i % 30}', f'e{i % 300}')
        os.makedirs(d, exist_ok=True)
        text = ' '.join(rng.choice(words) for _ in range(rng.randint(20, 700)))
        with open(os.path.join(d, f'file{i}.txt'), 'w') as f:
            f.write(text[:rng.randint(100, 4000)])
    return tree


def make_sized_payloads(work, runtime):
    """A smaller payload (the runtime without lib/modules, about 30 MB) and
    a larger one (the runtime three times over, about 270 MB)."""
    small = os.path.join(work, 'mb20')
    if not os.path.isdir(small):
        shutil.copytree(runtime, small)
        os.remove(os.path.join(small, 'lib', 'modules'))
    large = os.path.join(work, 'mb200')
    if not os.path.isdir(large):
        for copy in ('one', 'two', 'three'):
            shutil.copytree(runtime, os.path.join(large, copy))
    return small, large


def tree_bytes(tree):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(tree) for f in fs)


def extractors(zip_bench):
    return {
        'UnzipFiles': lambda a, out: [zip_bench, 'extract', a, out],
        'unzip -qo': lambda a, out: ['unzip', '-qo', a, '-d', out],
        'bsdtar': lambda a, out: ['bsdtar', '-xf', a, '-C', out],
    }


def measure(tools, archive, out, runs):
    """For each tool, from an empty target each time, the runs taking turns:
    median wall seconds, median CPU seconds and the largest peak KiB."""
    figures = {name: ([], [], []) for name in tools}
    for _ in range(runs):
        for name, argv_for in tools.items():
            shutil.rmtree(out, ignore_errors=True)
            os.mkdir(out)
            for series, value in zip(figures[name], run(argv_for(archive, out))):
                series.append(value)
    shutil.rmtree(out, ignore_errors=True)
    return {name: (statistics.median(w), statistics.median(c), max(p)) for name, (w, c, p) in figures.items()}


def ceiling(zip_bench, archive, runs):
    figures = []
    for _ in range(runs):
        figures.append(float(subprocess.check_output([zip_bench, 'inflate', archive]).decode()))
    return statistics.median(figures)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('zip_bench')
    parser.add_argument('--runs', type=int, default=7)
    parser.add_argument('--work', help='work directory, kept for later runs (default: a fresh one, removed)')
    args = parser.parse_args()
    zip_bench = os.path.abspath(args.zip_bench)
    work = args.work or tempfile.mkdtemp(prefix='zip_bench.', dir='/var/tmp')
    os.makedirs(work, exist_ok=True)
    try:
        runtime = make_runtime(work)
        small_files = make_small_files(work)
        payloads = [
            ('Java runtime, deflated', runtime, zip_tree(runtime, os.path.join(work, 'jre.zip'))),
            ('10,000 small files', small_files, zip_tree(small_files, os.path.join(work, 'small.zip'))),
            ('Java runtime, stored', runtime, zip_tree(runtime, os.path.join(work, 'jre-stored.zip'), stored=True)),
        ]
        out = os.path.join(work, 'out')
        print(f'{args.runs} runs each, median wall time; target file system of {work}')
        for title, tree, archive in payloads:
            entries = len(subprocess.check_output(['zipinfo', '-1', archive]).splitlines())
            print(f'\n{title}: {tree_bytes(tree) / 1e6:.1f} MB in {entries} entries, '
                  f'archive {os.path.getsize(archive) / 1e6:.1f} MB')
            top = ceiling(zip_bench, archive, args.runs)
            print(f'  {"inflate ceiling":<12} {top:7.3f} s (zlib and crc32 alone, from memory)')
            results = measure(extractors(zip_bench), archive, out, args.runs)
            ours = results['UnzipFiles'][0]
            for name, (took, cpu, peak) in results.items():
                print(f'  {name:<12} {took:7.3f} s (cpu {cpu:6.3f} s)  peak {peak / 1024:5.2f} MiB'
                      f'  x ceiling {took / top:5.2f}  UnzipFiles/this {ours / took:5.2f}')
        print('\nPeak resident memory of UnzipFiles by payload size:')
        small, large = make_sized_payloads(work, runtime)
        empty = os.path.join(work, 'empty.zip')
        if not os.path.exists(empty):
            with open(empty, 'wb') as f:
                f.write(b'#!\n' + b'PK\x05\x06' + bytes(18))
        cases = [('empty archive', empty, 0)] + [
            (label, zip_tree(tree, os.path.join(work, os.path.basename(tree) + '.zip')), tree_bytes(tree))
            for label, tree in (('runtime - modules', small), ('runtime', runtime), ('runtime x 3', large))]
        for label, archive, size in cases:
            _, _, peak = measure({'UnzipFiles': extractors(zip_bench)['UnzipFiles']}, archive, out, 3)['UnzipFiles']
            print(f'  {label:<18} {size / 1e6:6.1f} MB  peak {peak / 1024:5.2f} MiB')
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


main()
