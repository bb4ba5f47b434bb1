"""Listings and the dialog print reach a real CUPS queue as raw bytes.

A private cupsd (tests/e2e/cups_setup.sh) gets a raw queue whose backend stores each job
in a capture file; the trainer prints to it through `lp -o raw`, and the captured bytes
must be the printout's bytes exactly. Skips (exit 0) where no private cupsd can run.
"""

import os
import subprocess
import sys
import tempfile
import time

from tmux_harness import Session, row_text, screen_text

HERE = os.path.dirname(os.path.abspath(__file__))
BAR = b"\xb3"  # │ in code page 866

# (number, english, russian, affect code)
PHRASES = [
    (1, "Good morning!", "Доброе утро!", "02"),
    (2, "I would like to book a table for two people tonight.",
     "Я хотел бы заказать столик на двоих на сегодня.", "05"),
    (3, "What luck!", "Вот повезло!", "02"),
]


def halves(wording):
    """The two 35-character halves the data tool stores a wording in."""
    if len(wording) <= 35:
        return wording, ""
    if wording[35] == " " and wording[34] != " ":  # the space starts the second half
        return wording[:35], wording[35:]
    for cut in range(34, len(wording) - 37, -1):
        if wording[cut] == " " and (cut == 0 or wording[cut - 1] != " "):
            return wording[:cut], wording[cut + 1:]
    return wording[:35], wording[35:]


def text(value, width):
    return value.encode("cp866").ljust(width)[:width]


def detail(number, english, russian, affect):
    e1, e2 = halves(english)
    r1, r2 = halves(russian)
    line1 = b"%05d" % number + BAR + b" " + text(e1, 35) + b" " + BAR + b" " + text(r1, 35)
    line2 = affect.ljust(5) + BAR + b" " + text(e2, 35) + b" " + BAR + b" " + text(r2, 35)
    return line1 + b"\n\r" + line2 + b"\r\n\r"


def number_listing(phrases):
    title = b" " * 26 + "Узусы по возрастанию номеров".encode("cp866") + b"\r\n\r"
    body = b"".join(detail(n, e, r, a.encode()) for n, e, r, a in phrases)
    return title + b"\r" + body + b"\r\r\r"


def emotion_listing(code, name, phrases):
    indent = b" " * 26
    header = (indent + b"\xda" + b"\xc4" * 29 + b"\xbf\n\r" +
              indent + b"\xb3  " + code + b" - " + text(name, 20) + b"  \xb3\n\r" +
              indent + b"\xc0" + b"\xc4" * 29 + b"\xd9\r\n\r")
    body = b"".join(detail(n, e, r, b"") for n, e, r, _ in phrases)
    return b"\r\r" + header + body + b"\r\r\r\r"


def dialog_print(english, russian):
    e1, e2 = halves(english)
    r1, r2 = halves(russian)
    line1 = b" - " + text(e1, 35) + BAR + text(r1, 35)
    line2 = b"   " + text(e2, 35) + BAR + text(r2, 35)
    return b"\r\r" + line1 + b"\n\r" + line2 + b"\r\n\r" + b"\r\r\r"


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


def open_print_menu(s):
    """Main menu item 4 "Печать"."""
    s.keys("Down", "Down", "Down", "Enter")
    s.wait_for_text("numb.txt")


def start_seeded(s):
    s.seed(PHRASES)
    s.start()
    s.wait_for_text("АФФЕКТИВННЫЙ", line=6)


def check_job(name, capture, env, before, expected):
    got = wait_for_job(capture, env, before)
    assert got == expected, "%s: got %d bytes %r\nexpected %d bytes %r" % (
        name, len(got), got, len(expected), expected)


def file_destinations(build_dir):
    """Listings into files of the working directory need no spooler. Each listing
    replaces the file; the next visit of the print menu starts on the destination
    chosen before."""
    s = Session(build_dir)
    try:
        start_seeded(s)
        open_print_menu(s)
        s.keys(("-l", "N"), "Enter", "Enter")   # hot key N moves to "numb.txt"
        s.wait_for_text("Начать печать с номера")
        s.keys(("-l", "00000"), "Enter", ("-l", "99999"), "Enter", "Enter")
        numb = os.path.join(s.home, "numb.txt")
        s.wait_until(lambda g: os.path.exists(numb) and os.path.getsize(numb) == 61 + 3 * 165)
        with open(numb, "rb") as f:
            assert f.read() == number_listing(PHRASES)

        # Enter at once chooses the destination the menu starts on: "numb.txt" again,
        # which the listing by emotions now replaces.
        s.back_to_main_menu()
        open_print_menu(s)
        s.keys("Enter", "Down", "Enter")
        s.wait_for_text("номер эмоции")
        s.keys(("-l", "05"), "Enter", "Enter")
        expected = emotion_listing(b"05", "любовь", [PHRASES[1]])
        s.wait_until(lambda g: os.path.getsize(numb) == len(expected))
        with open(numb, "rb") as f:
            assert f.read() == expected
        s.back_to_main_menu()
        s.keys("Escape")
        assert s.wait_exit() == 0
        print("printing e2e: file destinations ok")
    finally:
        s.close()


def main(build_dir):
    build_dir = os.path.abspath(build_dir)
    file_destinations(build_dir)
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
        start_seeded(s)
        # Destination "LPT1" (the first item); the listing by numbers over 00001..00002.
        open_print_menu(s)
        s.keys("Enter")          # LPT1 into DEVICE, on to the final menu
        s.keys("Enter")          # "по возрастанию номеров"
        s.wait_for_text("Начать печать с номера")
        before = mtime(capture)
        s.keys(("-l", "00001"), "Enter", ("-l", "00002"), "Enter", "Enter")
        expected = number_listing(PHRASES[:2])
        assert len(expected) == 61 + 2 * 165
        check_job("number listing", capture, env, before, expected)

        # Esc three times leaves the range window for the print menu's final menu; Down
        # there is the listing by emotions. Affect "02": phrases 1 and 3, record order.
        s.keys("Escape", "Escape", "Escape")
        s.wait_until(lambda g: not any("Начать печать" in "".join(c.ch for c in row)
                                       for row in g))
        s.keys("Down", "Enter")
        s.wait_for_text("номер эмоции")
        before = mtime(capture)
        s.keys(("-l", "02"), "Enter", "Enter")
        expected = emotion_listing(b"02", "радость, удача", [PHRASES[0], PHRASES[2]])
        assert len(expected) == 184 + 2 * 165
        check_job("emotion listing", capture, env, before, expected)

        # The dialog exercise: "_Veska_Game", number 1 (where the menu starts), "ПОДОБРАТЬ ЭМОЦИОНАЛЬНЫЙ ОТВЕТ";
        # typing "05" brings up phrase 2, F5 prints it on the standard printer.
        s.back_to_main_menu()
        s.keys("Down", "Down", "Enter")
        s.wait_for_text("ЗАНЯТИЯ")
        s.keys("Down", "Down", "Enter")  # Down chooses the number under the bar
        s.wait_for_text("ВЫБРАТЬ ЭМОЦИОНАЛЬНЫЙ ОТВЕТ", line=1)
        s.keys(("-l", "05"))
        s.wait_for_text("I would like to book", line=2)
        before = mtime(capture)
        s.keys("F5")
        _, english, russian, _ = PHRASES[1]
        expected = dialog_print(english, russian)
        assert len(expected) == 158
        check_job("dialog print", capture, env, before, expected)
        s.wait_for_text("I would like to book", line=2)

        # A queue that refuses jobs brings up the critical-error prompt for the standard
        # printer. Retry after the queue accepts again prints; Fail and Ignore go back to
        # the list without a job; Abort ends the program with the error report.
        def queue(command):
            subprocess.run([command, "veska"], env=env, check=True, capture_output=True)

        queue("cupsreject")
        s.keys("F5")
        s.wait_for_text("Printer off-line")
        assert any("Error on PRN" in row_text(s.screen(), n) for n in range(1, 26))
        queue("cupsaccept")
        before = mtime(capture)
        s.keys(("-l", "r"))
        check_job("dialog print after Retry", capture, env, before, expected)
        printed = mtime(capture)
        queue("cupsreject")
        for answer in ("f", "i"):
            s.wait_for_text("I would like to book", line=2)
            s.keys("F5")
            s.wait_for_text("Printer off-line")
            s.keys(("-l", answer))
            s.wait_until(lambda g: "Printer off-line" not in screen_text(g))
        s.wait_for_text("I would like to book", line=2)
        assert mtime(capture) == printed, "Fail or Ignore printed a job"

        s.keys("F5")
        s.wait_for_text("Printer off-line")
        s.keys(("-l", "a"))
        s.wait_for_text("ERROR CODE:71 CRITICAL ERROR ABORT")
        s.keys("Enter")
        assert s.wait_exit() == 255
        assert s.stty_unchanged()
        print("printing e2e: ok")
    finally:
        s.close()
        subprocess.run([setup, "stop", cups_dir], check=False)
        subprocess.run(["rm", "-rf", cups_dir], check=False)


if __name__ == "__main__":
    main(sys.argv[1])
