"""Checks a client log with Python's own XML parser: the whole file is one well-formed
document, and each record between "<ClientLog>" and "</ClientLog>" is one line that is a
well-formed element on its own. Prints what is wrong and exits with status 1."""

import sys
import xml.etree.ElementTree as ElementTree


def problems(path):
    with open(path, "rb") as log:
        data = log.read()
    try:
        ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        yield "the log is no XML document: %s" % error
    lines = data.decode("utf-8", errors="replace").split("\n")
    if lines[-1] != "":
        yield "the log does not end with a line break"
    lines = lines[:-1]
    head = ['<?xml version="1.0" encoding="utf-8"?>', "<ClientLog>"]
    if lines[:2] != head or lines[-1:] != ["</ClientLog>"]:
        yield "the log does not open and close as a client log"
        return
    for number, line in enumerate(lines[2:-1], start=3):
        if "\r" in line:
            yield "line %d holds a carriage return: %r" % (number, line)
        try:
            ElementTree.fromstring(line)
        except ElementTree.ParseError as error:
            yield "line %d is no record of its own (%s): %r" % (number, error, line)


def main():
    found = list(problems(sys.argv[1]))
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
