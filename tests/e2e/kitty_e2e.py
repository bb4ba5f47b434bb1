"""The trainer in a real kitty on a virtual X display, typed at through xdotool: the
keypad * inserts a space at the cursor as in other terminals (not the character "*"),
Cyrillic typing arrives as text, and kitty's keyboard flags are put back at the end.

Skips, saying why, where kitty, Xvfb or xdotool is missing or kitty cannot open a window.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from tmux_harness import REPO

OWNER = "E2E-OWNER-12"

# Run inside kitty after the trainer: asks the terminal for its keyboard flags and
# writes the answer (CSI ? flags u) to the file named by the argument.
FLAGS_PROBE = r"""
import os, select, sys, termios, tty
old = termios.tcgetattr(0)
tty.setraw(0)
os.write(1, b"\x1b[?u\x1b[c")
answer = b""
while b"c" not in answer.split(b"\x1b[?u")[-1] and select.select([0], [], [], 3)[0]:
    answer += os.read(0, 100)
termios.tcsetattr(0, termios.TCSANOW, old)
open(sys.argv[1], "wb").write(answer)
"""


def skip(why):
    print("kitty e2e: skipped: " + why)
    sys.exit(0)


class KittyOnXvfb:
    def __init__(self, build_dir):
        self.tmp = tempfile.mkdtemp(prefix="veska-kitty-")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(os.path.join(self.home, "DAT"))
        self.socket = "unix:" + os.path.join(self.tmp, "kitty.sock")
        self.status = os.path.join(self.tmp, "status")
        self.flags = os.path.join(self.tmp, "flags")
        self.build_dir = build_dir
        self.xvfb = self.kitty = None

    def start(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
             "-nolisten", "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            display = f.readline().strip()
        if not display:
            skip("Xvfb did not start")
        probe = os.path.join(self.tmp, "probe.py")
        with open(probe, "w") as f:
            f.write(FLAGS_PROBE)
        inner = ("cd %s && VESKA_HOME=%s VESKA_OWNER=%s %s/veska; echo $? > %s; "
                 "python3 %s %s" % (self.home, self.home, OWNER, self.build_dir, self.status,
                                    probe, self.flags))
        env = dict(os.environ, DISPLAY=":" + display, HOME=self.tmp, LANG="C.UTF-8",
                   LC_ALL="C.UTF-8", LIBGL_ALWAYS_SOFTWARE="1", VESKA_BLINK="sgr")
        env.pop("KITTY_WINDOW_ID", None)
        self.env = env
        self.kitty = subprocess.Popen(
            ["kitty", "--config", "NONE", "-o", "remember_window_size=no",
             "-o", "initial_window_width=80c", "-o", "initial_window_height=25c",
             "-o", "allow_remote_control=yes", "--listen-on", self.socket,
             "sh", "-c", inner],
            env=env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.tmp, "kitty.log"), "w"))
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.kitty.poll() is not None:
                with open(os.path.join(self.tmp, "kitty.log")) as f:
                    skip("kitty could not open a window here: " + f.read()[-300:].strip())
            if "АФФЕКТИВННЫЙ" in self.text():
                break
            time.sleep(0.2)
        else:
            skip("kitty showed no screen within 20 seconds")
        window = self.xdotool("search", "--sync", "--class", "kitty").split()[0]
        self.xdotool("windowfocus", "--sync", window)

    def text(self):
        done = subprocess.run(["kitty", "@", "--to", self.socket, "get-text"], env=self.env,
                              capture_output=True, text=True)
        return done.stdout if done.returncode == 0 else ""

    def wait_for_text(self, wanted, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            shown = self.text()
            if wanted in shown:
                return shown
            time.sleep(0.1)
        raise AssertionError("kitty never showed %r; last screen:\n%s" % (wanted, self.text()))

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, check=True,
                              capture_output=True, text=True).stdout

    def keys(self, *names):
        self.xdotool("key", "--delay", "60", *names)

    def type(self, text):
        # xdotool types a character missing from the keymap by binding a spare keycode to
        # it for the moment; on a busy machine one call typing several such characters
        # can lose one to the next rebinding. One call a character, a moment apart.
        for ch in text:
            self.xdotool("type", "--delay", "60", ch)
            if not ch.isascii():
                time.sleep(0.1)

    def wait_exit(self, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(self.status):
                with open(self.status) as f:
                    content = f.read().strip()
                if content:
                    return int(content)
            time.sleep(0.1)
        raise AssertionError("the program did not end")

    def export(self):
        env = dict(os.environ, VESKA_HOME=self.home, VESKA_OWNER=OWNER)
        done = subprocess.run([os.path.join(self.build_dir, "veska-data"), "export", "-"],
                              env=env, capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr
        return done.stdout

    def close(self):
        for process in (self.kitty, self.xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(self.tmp, ignore_errors=True)


def main(build_dir):
    missing = [tool for tool in ("kitty", "Xvfb", "xdotool") if shutil.which(tool) is None]
    if missing:
        skip("not installed: " + ", ".join(missing))
    k = KittyOnXvfb(build_dir)
    try:
        env = dict(os.environ, VESKA_HOME=k.home, VESKA_OWNER=OWNER)
        subprocess.run([os.path.join(build_dir, "veska-data"), "import",
                        os.path.join(REPO, "data", "affects.tsv")], env=env, check=True,
                       capture_output=True)
        k.start()
        k.keys("Return")  # "Пополнение" on an empty file opens the add form
        k.wait_for_text("Изменение набора узусов")
        k.keys("Return")  # the proposed number
        k.type("abc")
        k.keys("Left", "Left", "KP_Multiply", "Return", "Return")
        k.type("Доброе утро")
        k.wait_for_text("Доброе утро")
        k.keys("Return", "Return")
        time.sleep(0.3)
        k.keys("Return")  # the first affect
        k.wait_for_text("Подкрутка по")
        k.keys("Escape")
        k.wait_for_text("АФФЕКТИВННЫЙ")
        k.keys("Escape")
        assert k.wait_exit() == 0

        exported = k.export()
        assert "\ta bc\t" in exported, exported
        assert "Доброе утро" in exported, exported
        deadline = time.time() + 10
        while time.time() < deadline and not os.path.exists(k.flags):
            time.sleep(0.1)
        answer = open(k.flags, "rb").read() if os.path.exists(k.flags) else b""
        assert b"\x1b[?0u" in answer, "kitty's keyboard flags after the run: %r" % answer
        print("kitty e2e: ok")
    finally:
        k.close()


if __name__ == "__main__":
    main(sys.argv[1])
