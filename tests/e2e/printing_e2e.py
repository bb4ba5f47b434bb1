"""Listings and the dialog print reach a real CUPS queue as raw bytes.

A private cupsd (tests/e2e/cups_setup.sh) gets a raw queue whose device is a capture
file; the trainer prints to it through `lp -o raw`, and the captured bytes must be the
listing's bytes exactly. Skips (exit 0) where no private cupsd can run.
"""

import os
import subprocess
import sys
import tempfile
import time

from tmux_harness import Session

HERE = os.path.dirname(os.path.abspath(__file__))
TITLE = b" " * 26 + "Узусы по возрастанию номеров".encode("cp866") + b"\r\n\r"


def group_header(code, name):
    indent = b" " * 26
    return (indent + b"\xda" + b"\xc4" * 29 + b"\xbf\n\r" +
            indent + b"\xb3  " + code + b" - " + name.ljust(20) + b"  \xb3\n\r" +
            indent + b"\xc0" + b"\xc4" * 29 + b"\xd9\r\n\r")


def wait_for_job(capture, env, previous_mtime, timeout=20):
    """Waits until the queue is idle and the capture file has been rewritten."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        idle = subprocess.run(["lpstat", "-o"], env=env, capture_output=True, text=True)
        if (idle.stdout.strip() == "" and os.path.exists(capture)
                and os.stat(capture).st_mtime_ns != previous_mtime):
            with open(capture, "rb") as f:
                return f.read()
        time.sleep(0.1)
    raise AssertionError("no job reached the capture file")


def mtime(path):
    return os.stat(path).st_mtime_ns if os.path.exists(path) else None


def main(build_dir):
    cups_dir = tempfile.mkdtemp(prefix="veska-cups-")
    setup = os.path.join(HERE, "cups_setup.sh")
    started = subprocess.run([setup, "start", cups_dir], capture_output=True, text=True)
    if started.returncode == 3:
        print("printing e2e: " + started.stdout.strip())
        return
    if started.returncode != 0:
        raise AssertionError("cups_setup.sh failed:\n" + started.stdout + started.stderr)
    socket = started.stdout.strip().splitlines()[-1]
    env = dict(os.environ, CUPS_SERVER=socket)
    capture = os.path.join(cups_dir, "capture", "job.out")
    s = Session(build_dir, env={"CUPS_SERVER": socket,
                                "PATH": "/usr/local/bin:/usr/bin:/bin"})
    try:
        s.start()
        s.wait_for_text("АФФЕКТИВННЫЙ", line=6)

        # Main menu item 4 "Печать"; destination "LPT1" (the first item); the listing by
        # numbers; range 00001..00099 over the empty dictionary.
        s.keys("Down", "Down", "Down", "Enter")
        s.wait_for_text("numb.txt")
        s.keys("Enter")          # LPT1 into DEVICE, on to the final menu
        s.keys("Enter")          # "по возрастанию номеров"
        s.wait_for_text("Начать печать с номера")
        before = mtime(capture)
        s.keys(("-l", "00001"), "Enter", ("-l", "00099"), "Enter", "Enter")
        got = wait_for_job(capture, env, before)
        expected = TITLE + b"\r\r\r\r"
        assert got == expected, "number listing: got %r\nexpected %r" % (got, expected)

        # The listing by emotions, affect "01": nothing selected, the header shows the code
        # asked for with a blank name (the catalogue is empty).
        s.keys("Escape")         # back in the print menu
        s.wait_for_text("numb.txt")
        s.keys("Enter", "Down", "Enter")
        s.wait_for_text("номер эмоции")
        before = mtime(capture)
        s.keys(("-l", "01"), "Enter", "Enter")
        got = wait_for_job(capture, env, before)
        expected = b"\r\r" + group_header(b"01", b"") + b"\r\r\r\r"
        assert got == expected, "emotion listing: got %r\nexpected %r" % (got, expected)

        print("printing e2e: ok")
    finally:
        s.close()
        subprocess.run([setup, "stop", cups_dir], check=False)
        subprocess.run(["rm", "-rf", cups_dir], check=False)


if __name__ == "__main__":
    main(sys.argv[1])
