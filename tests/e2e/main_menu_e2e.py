"""The trainer starts in tmux, shows the main menu exactly, and ends cleanly on Esc. A
second trainer on the same files stops on the program-stop screen; after Esc there,
standard error names the likely cause."""

import sys
import time

from tmux_harness import Session, row_text, screen_text

MAIN_MENU = [
    '╔══════════════════════════════════════════════════════════════════════════════╗',
    '║                                                                              ║',
    '║                                                                              ║',
    '║                                                                              ║',
    '║                                                                              ║',
    '║                         ┌─◄ АФФЕКТИВННЫЙ VESKA ►─┐                           ║',
    '║                         │                        │                           ║',
    '║                         │     -►_Пополнение      │                           ║',
    '║                         │                        │                           ║',
    '║                         │     -►_Аффекты         │                           ║',
    '║                         │                        │                           ║',
    '║                         │     -►_Veska_Game      │                           ║',
    '║                         │                        │                           ║',
    '║                         │     -►_Печать          │                           ║',
    '║                         ├────────────────────────┤                           ║',
    '║                         ├────────────────────────┤                           ║',
    '║                         │     -►_Выход           │                           ║',
    '║                         └────────────────────────┘                           ║',
    '║                                                                              ║',
    '║                                                                              ║',
    '║   ☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼☼    ║',
    '║                                                                              ║',
    '║      Esc - выход     ↓↑ - переход     Enter - вход     F1  -  совет          ║',
    '║                                                                              ║',
    '╚══════════════════════════════════════════════════════════════════════════════╝',
]

# (line, column, length, attribute) spans that must carry the given colour.
COLOURS = [
    (1, 1, 80, 0x30), (25, 1, 80, 0x30), (6, 27, 26, 0x30),
    (8, 33, 2, 0x0E),  # the bar on the first item: "-►" yellow on black
    (10, 33, 2, 0x00), (12, 33, 2, 0x00), (14, 33, 2, 0x00), (17, 33, 2, 0x00),
    (21, 5, 71, 0x30),
    (23, 8, 3, 0x3E), (23, 12, 7, 0x30), (23, 24, 2, 0x3E), (23, 41, 5, 0x3E),
    (23, 58, 2, 0x3E), (23, 65, 5, 0x34),
]


def check_main_menu(grid):
    problems = []
    for n, expected in enumerate(MAIN_MENU, start=1):
        shown = row_text(grid, n)
        if n in (10, 12, 14, 17):  # unselected slots hide "-►" in black on black
            shown = shown[:32] + expected[32:34] + shown[34:]
        if shown != expected:
            problems.append("line %d:\n  shown    %r\n  expected %r" % (n, shown, expected))
    for line, column, length, attr in COLOURS:
        for c in range(column, column + length):
            got = grid[line - 1][c - 1].attr
            if got != attr:
                problems.append("colour at %d,%d: 0x%02x, expected 0x%02x" % (line, c, got, attr))
                break
    return problems


def second_trainer(s, build_dir):
    """A first trainer in a window of its own holds the files; the second, in the main
    pane, can only read them: the stop screen, Esc, and a line on standard error."""
    exports = " ".join("%s=%s" % (k, v) for k, v in s.env.items())
    s._tmux("new-window", "-d", "-t", "main", "-n", "first",
            "cd %s && env -i PATH=/usr/bin:/bin %s %s/veska" % (s.home, exports, build_dir))
    deadline = time.time() + 10
    while "АФФЕКТИВННЫЙ" not in s._tmux("capture-pane", "-t", "main:first", "-p").stdout:
        assert time.time() < deadline, "the first trainer never showed its menu"
        time.sleep(0.1)
    s.shell("clear")
    s.start()
    s.wait_for_text("Невозможно открыть")
    s.keys("Escape")
    assert s.wait_exit() == 0
    grid = s.wait_for_text("open in another VESKA?")
    assert "DAT/PHRASE.DAT in %s is in use by another program" % s.home in screen_text(grid) \
        .replace("\n", ""), screen_text(grid)
    s._tmux("kill-window", "-t", "main:first")


def main(build_dir):
    s = Session(build_dir)
    try:
        s.shell("clear; echo BEFORE-VESKA")
        s.wait_for_text("BEFORE-VESKA")
        s.start()
        grid = s.wait_for_text("АФФЕКТИВННЫЙ", line=6)
        problems = check_main_menu(grid)
        assert not problems, "\n".join(problems)

        s.keys("Down", "Down")  # the bar moves; Esc still ends at once
        grid = s.wait_until(lambda g: g[11][32].attr == 0x0E)
        # F1: the help window over the menu; Esc gives the menu back with the bar in place.
        s.keys("F1")
        help_grid = s.wait_for_text("Клавиши: Главное меню", line=6)
        assert "Esc - закрыть" in row_text(help_grid, 18), row_text(help_grid, 18)
        s.keys("Escape")
        back = s.wait_until(lambda g: "Клавиши" not in row_text(g, 6))
        assert [row_text(back, n) for n in range(1, 26)] == \
            [row_text(grid, n) for n in range(1, 26)], "the menu did not come back"
        assert back[11][32].attr == 0x0E, "the bar left _Veska_Game"
        s.keys("Escape")
        status = s.wait_exit()
        assert status == 0, "exit status %d" % status
        assert s.stty_unchanged(), "terminal modes were not restored"
        after = s.screen()
        assert any("BEFORE-VESKA" in row_text(after, n) for n in range(1, 26)), \
            "the shell screen was not restored"

        # "Выход" ends it too: End moves the bar there, Enter chooses it.
        s.start()
        s.wait_for_text("АФФЕКТИВННЫЙ", line=6)
        s.keys("End", "Enter")
        assert s.wait_exit() == 0

        second_trainer(s, build_dir)
        print("main menu e2e: ok")
    finally:
        s.close()


if __name__ == "__main__":
    main(sys.argv[1])
