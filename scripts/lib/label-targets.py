#!/usr/bin/env python3
"""Prints the build targets whose tests carry one of the given labels.

  label-targets.py <build dir> <label>...

Reads what CMake wrote into the configured tree: the suite listing files of
velquor_add_suites (which name the test program and its label) and the plain add_test
entries of CTestTestfile.cmake. A label is matched whole, as `ctest -L` does
for a plain name. Prints nothing when no test carries the labels.
"""
import os
import re
import sys


def main():
    build, labels = sys.argv[1], set(sys.argv[2:])
    targets = set()
    for folder, _, files in os.walk(build):
        for name in files:
            path = os.path.join(folder, name)
            if name.endswith("_suites_include.cmake"):
                text = open(path, encoding="utf-8", errors="replace").read()
                found = re.search(r"set\(velquor_label \[==\[([^\]]*)\]==\]\)", text)
                program = re.search(r"set\(velquor_exe \[==\[([^\]]*)\]==\]\)", text)
                if found and program and found.group(1) in labels:
                    targets.add(os.path.basename(program.group(1)))
            elif name == "CTestTestfile.cmake":
                commands = {}
                for line in open(path, encoding="utf-8", errors="replace"):
                    test = re.match(r'add_test\(\[=\[([^\]]*)\]=\] (.*)\)$', line.rstrip("\n"))
                    if test:
                        # A window test runs its program under a wrapper
                        # (scripts/lib/with-xvfb): the program is the argument in the tree.
                        commands[test.group(1)] = re.findall(r'"([^"]*)"', test.group(2))
                        continue
                    props = re.match(r'set_tests_properties\(\[=\[([^\]]*)\]=\] .* LABELS "([^"]*)"', line)
                    if props and labels & set(props.group(2).split(";")):
                        for argument in commands.get(props.group(1), []):
                            if argument.startswith(os.path.abspath(build) + os.sep):
                                targets.add(os.path.basename(argument))
                                break
    for target in sorted(targets):
        print(target)


if __name__ == "__main__":
    main()
