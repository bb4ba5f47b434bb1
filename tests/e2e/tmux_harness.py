"""Drives the real trainer in a private tmux server and reads its screen back.

The screen is read with `capture-pane -e`, whose SGR escapes are parsed into a grid of
cells (character, colour attribute), so tests can compare both texts and colours.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time

# SGR colour numbers back to the PC attribute colour numbers.
_FG = {30: 0, 34: 1, 32: 2, 36: 3, 31: 4, 35: 5, 33: 6, 37: 7,
       90: 8, 94: 9, 92: 10, 96: 11, 91: 12, 95: 13, 93: 14, 97: 15}
_BG = {40: 0, 44: 1, 42: 2, 46: 3, 41: 4, 45: 5, 43: 6, 47: 7}
# tmux may report the 16-colour palette as 256-colour indexes.
_IDX = {0: 0, 4: 1, 2: 2, 6: 3, 1: 4, 5: 5, 3: 6, 7: 7,
        8: 8, 12: 9, 10: 10, 14: 11, 9: 12, 13: 13, 11: 14, 15: 15}


class Cell:
    __slots__ = ("ch", "fg", "bg", "blink")

    def __init__(self, ch=" ", fg=7, bg=0, blink=False):
        self.ch, self.fg, self.bg, self.blink = ch, fg, bg, blink

    @property
    def attr(self):
        return (0x80 if self.blink else 0) | (self.bg << 4) | self.fg


def parse_capture(text, lines=25, columns=80):
    """Turns `capture-pane -e -p` output into rows of Cells."""
    grid = []
    # capture-pane carries attributes over line ends: state lives across lines.
    fg, bg, blink, bold = 7, 0, False, False
    for raw in text.split("\n")[:lines]:
        row = []
        i = 0
        while i < len(raw):
            m = re.match(r"\x1b\[([0-9;:]*)m", raw[i:])
            if m:
                params = [p for p in re.split("[;:]", m.group(1))] or ["0"]
                k = 0
                while k < len(params):
                    p = int(params[k]) if params[k] else 0
                    if p == 0:
                        fg, bg, blink, bold = 7, 0, False, False
                    elif p == 1:
                        bold = True
                    elif p == 22:
                        bold = False
                    elif p == 5:
                        blink = True
                    elif p == 25:
                        blink = False
                    elif p in _FG:
                        fg = _FG[p]
                    elif p in _BG:
                        bg = _BG[p]
                    elif p == 39:
                        fg = 7
                    elif p == 49:
                        bg = 0
                    elif p in (38, 48) and k + 2 < len(params) and params[k + 1] == "5":
                        idx = int(params[k + 2])
                        if p == 38:
                            fg = _IDX.get(idx, 7)
                        else:
                            bg = _IDX.get(idx, 0) & 7
                        k += 2
                    k += 1
                i += m.end()
                continue
            if raw[i] == "\x1b":  # other escapes (e.g. OSC) are skipped
                m = re.match(r"\x1b\[[0-9;?]*[A-Za-z]", raw[i:])
                i += m.end() if m else 1
                continue
            row.append(Cell(raw[i], fg + (8 if bold and fg < 8 else 0), bg, blink))
            i += 1
        while len(row) < columns:
            row.append(Cell())
        grid.append(row[:columns])
    while len(grid) < lines:
        grid.append([Cell() for _ in range(columns)])
    return grid


def row_text(grid, line):
    """The characters of a screen line (1-based)."""
    return "".join(c.ch for c in grid[line - 1])


def screen_text(grid):
    return "\n".join(row_text(grid, n) for n in range(1, 26))


REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Session:
    """One tmux server and session running a shell, in which the trainer is started."""

    def __init__(self, build_dir, home=None, width=80, height=25, env=None):
        self.build_dir = build_dir
        self.socket = "veska-e2e-%d-%d" % (os.getpid(), int(time.time() * 1000) % 100000)
        self.tmp = tempfile.mkdtemp(prefix="veska-e2e-")
        self.home = home or os.path.join(self.tmp, "home")
        os.makedirs(os.path.join(self.home, "DAT"), exist_ok=True)
        # Blinking through SGR 5 keeps captures independent of the blink phase.
        self.env = {"VESKA_HOME": self.home, "VESKA_OWNER": "E2E-OWNER-12",
                    "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TERM": "xterm-256color",
                    "VESKA_BLINK": "sgr"}
        if env:
            self.env.update(env)
        # extended-keys must be set before the session starts to take effect; with it
        # tmux passes Ctrl-Enter, Ctrl-Esc and the keypad keys as their own sequences.
        config = os.path.join(self.tmp, "tmux.conf")
        with open(config, "w") as f:
            f.write("set -s extended-keys always\nset -s escape-time 10\nset -g status off\n")
        # HISTFILE empty: the shell, killed with the server, writes no history into the
        # directory close() has just removed.
        self._tmux("-f", config, "new-session", "-d", "-s", "main", "-x", str(width),
                   "-y", str(height),
                   "env -i PATH=/usr/bin:/bin HOME=%s HISTFILE= bash --norc --noprofile"
                   % self.tmp)
        self._tmux("set-option", "-g", "status", "off")
        self._tmux("set-option", "-g", "escape-time", "10")
        self._tmux("resize-window", "-t", "main", "-x", str(width), "-y", str(height))
        self.wait_for_shell()

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), check=check,
                              capture_output=True, text=True)

    def shell(self, command):
        self._tmux("send-keys", "-t", "main", "-l", command)
        self._tmux("send-keys", "-t", "main", "Enter")

    def wait_for_shell(self, timeout=10):
        marker = "READY-%d" % time.time_ns()
        self.shell("echo %s" % marker)
        self.wait_until(lambda g: any(marker in row_text(g, n) for n in range(1, 26)), timeout)

    def start(self, program="veska"):
        """Starts the trainer; its exit status lands in the file `status`."""
        self.status_file = os.path.join(self.tmp, "status")
        if os.path.exists(self.status_file):
            os.remove(self.status_file)
        exports = " ".join("%s=%s" % (k, v) for k, v in self.env.items())
        self.shell("stty -g > %s/stty-before; cd %s && %s %s/%s; echo $? > %s; stty -g > %s/stty-after"
                   % (self.tmp, self.home, exports, self.build_dir, program, self.status_file, self.tmp))

    def keys(self, *keys):
        """Sends tmux key names (e.g. "Escape", "Down", "C-Enter") or literal text via ("-l", text)."""
        for k in keys:
            if isinstance(k, tuple):
                self._tmux("send-keys", "-t", "main", *k)
            else:
                self._tmux("send-keys", "-t", "main", k)
            time.sleep(0.05)

    def raw(self, data):
        """Sends raw bytes (as hex) to the program."""
        self._tmux("send-keys", "-t", "main", "-H", *["%02x" % b for b in data])
        time.sleep(0.05)

    def screen(self):
        out = self._tmux("capture-pane", "-t", "main", "-e", "-p", "-N").stdout
        return parse_capture(out)

    def wait_until(self, predicate, timeout=10):
        deadline = time.time() + timeout
        grid = self.screen()
        while time.time() < deadline:
            grid = self.screen()
            if predicate(grid):
                return grid
            time.sleep(0.1)
        dump = "\n".join(row_text(grid, n) for n in range(1, 26))
        raise AssertionError("screen never matched; last screen:\n" + dump)

    def wait_for_text(self, text, line=None, timeout=10):
        if line is None:
            return self.wait_until(lambda g: any(text in row_text(g, n) for n in range(1, 26)),
                                   timeout)
        return self.wait_until(lambda g: text in row_text(g, line), timeout)

    def wait_exit(self, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(self.status_file):
                with open(self.status_file) as f:
                    content = f.read().strip()
                if content:
                    time.sleep(0.2)
                    return int(content)
            time.sleep(0.1)
        raise AssertionError("the program did not end")

    def stty_unchanged(self):
        with open(os.path.join(self.tmp, "stty-before")) as f:
            before = f.read()
        with open(os.path.join(self.tmp, "stty-after")) as f:
            after = f.read()
        return before == after

    def pane_pid(self):
        return int(self._tmux("display-message", "-p", "-t", "main", "#{pane_pid}").stdout)

    def data_tool(self, *args):
        """Runs veska-data on this session's working directory; returns the finished process."""
        env = dict(os.environ, VESKA_HOME=self.home, VESKA_OWNER=self.env["VESKA_OWNER"])
        return subprocess.run([os.path.join(self.build_dir, "veska-data")] + list(args),
                              env=env, capture_output=True, text=True)

    def seed(self, phrases):
        """Imports the shipped affect catalogue and `phrases`, (number, english, russian,
        affect code) tuples, before the trainer starts."""
        tsv = os.path.join(self.tmp, "phrases.tsv")
        with open(tsv, "w", encoding="utf-8") as f:
            f.write("number\tenglish\trussian\taffect\n")
            for row in phrases:
                f.write("%d\t%s\t%s\t%s\n" % row)
        for source in (os.path.join(REPO, "data", "affects.tsv"), tsv):
            done = self.data_tool("import", source)
            assert done.returncode == 0, done.stdout + done.stderr

    def open_review(self):
        """From the main menu into the review ("Повторение") of the learner under the bar:
        F2 in "_Veska_Game"."""
        self.wait_for_text("АФФЕКТИВННЫЙ", line=6)
        self.keys("Down", "Down", "Enter")
        self.wait_for_text("ЗАНЯТИЯ")
        self.keys("F2")
        return self.wait_for_text("Повторение", line=1)

    def leave_review(self, key="Escape"):
        """Leaves the review with `key`, then the menus and the program, which must end
        with status 0."""
        self.keys(key)
        self.wait_for_text("ЗАНЯТИЯ")
        self.back_to_main_menu()
        self.keys("Escape")
        assert self.wait_exit() == 0

    def back_to_main_menu(self):
        """Presses Esc until the main menu is uncovered (never once more than needed)."""
        for _ in range(6):
            self.keys("Escape")
            try:
                self.wait_for_text("АФФЕКТИВННЫЙ", line=6, timeout=1)
                return
            except AssertionError:
                pass
        raise AssertionError("Esc never led back to the main menu")

    def close(self):
        self._tmux("kill-server", check=False)
        shutil.rmtree(self.tmp, ignore_errors=True)
