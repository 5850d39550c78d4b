#!/usr/bin/python3
"""Stand-in conversion server: starts a converter in worker mode connected to
it over a loopback TCP socket (or pipes) and drives it with the worker
protocol.

  kvcon_standin_server.py [--pipes] [--timeout S] [--script FILE]
                          [--kind helper|hnt|none] [--version N] [--job LINE]...
                          -- converter [arguments]

With --script the steps of the file are run (see kvcon_standin_common).
Otherwise the server answers the registration with "$SERVER$ <kind>
<version>" (unless the kind is none), sends each --job line as a command
when the worker is ready (after "$HELPER$ READY" for a helper) and waits for
its "$DONE$" or "$ERROR$", then sends "$EXIT$".
"""

import sys

import kvcon_standin_common as common


def serve(options):
    def steps(connection):
        connection.wait_for(r"WORKER\d? \S+ \S*")
        if options.kind != "none":
            connection.send(("$SERVER$ %s %d\n" % (options.kind, options.version)).encode("latin-1"))
        # The worker reads on after "$SERVER$" without announcing itself again.
        ready = False
        for job in options.job:
            if options.kind == "helper" and ready:
                connection.wait_for(r"\$HELPER\$ READY\n")
            ready = True
            connection.send(job.encode("latin-1") + b"\n")
            connection.wait_for(r"\$(DONE|ERROR)\$ [^\n]*")
        if options.kind == "helper" and ready:
            connection.wait_for(r"\$HELPER\$ READY\n")
        connection.send(b"$EXIT$\n")
    return steps


def add_arguments(parser):
    parser.add_argument("--kind", default="helper")
    parser.add_argument("--version", type=int, default=1000)


if __name__ == "__main__":
    sys.exit(common.main("pipes", "socket", add_arguments, serve))
