#!/usr/bin/python3
"""Stand-in driving program: starts a converter in kvconvert mode as its
child over pipes (or a loopback TCP socket) and drives it with the one-letter
child protocol.

  kvcon_standin_driver.py [--socket] [--timeout S] [--script FILE]
                          [--times "VERSION SHORT LONG"] [--job FILE]...
                          -- converter [arguments]

With --script the steps of the file are run (see kvcon_standin_common).
Otherwise the driver waits for the ready code, sends the time-outs when
given, a conversion block for each --job (the text "F<file>" lines, or a
whole block when the value holds "|": each "|"-separated part is one line),
waits for the end-of-job code, and ends with "X".
"""

import sys

import kvcon_standin_common as common


def drive(options):
    def steps(connection):
        connection.wait_for(r"\x01R\n")
        if options.times:
            connection.send(("T%s\n" % options.times).encode("latin-1"))
        for job in options.job:
            lines = job.split("|") if "|" in job else ["F" + job]
            block = "C\n" + "".join(line + "\n" for line in lines) + "C\n"
            connection.send(block.encode("latin-1"))
            connection.wait_for(r"\x01F[SE]\n")
        connection.send(b"X\n")
    return steps


def add_arguments(parser):
    parser.add_argument("--times")


if __name__ == "__main__":
    sys.exit(common.main("socket", "pipes", add_arguments, drive))
