"""A new user fills an empty dictionary: add, list, alphabetical list, change, delete,
restart; afterwards the files are consistent (records against every key)."""

import sys
import time

from tmux_harness import Session, row_text, screen_text


def add_phrase(s, english, russian, affect_downs):
    """Fills the open phrase form: number as proposed, the two wordings, the affect."""
    s.wait_for_text("Изменение набора узусов", line=1)
    s.keys("Enter", ("-l", english), "Enter", "Enter", ("-l", russian), "Enter", "Enter")
    time.sleep(0.2)
    s.keys(*(["Down"] * affect_downs), "Enter")
    s.wait_for_text("Подкрутка по", line=2)


def main(build_dir):
    s = Session(build_dir)
    try:
        s.start()
        s.wait_for_text("АФФЕКТИВННЫЙ", line=6)
        s.keys("Enter")  # "Пополнение" on an empty file opens the add form for 00001
        grid = s.wait_for_text("00001", line=1)
        add_phrase(s, "Good morning", "Доброе утро", 1)
        s.keys("Insert")
        grid = s.wait_for_text("00002", line=1)
        add_phrase(s, "Apple pie", "Яблочный пирог", 0)
        s.keys("Insert")
        add_phrase(s, "Thank you very much", "Большое спасибо", 13)

        grid = s.screen()
        assert "00001   ( 02 )" in row_text(grid, 3), screen_text(grid)
        assert "Good morning" in row_text(grid, 4) and "Доброе утро" in row_text(grid, 4)
        assert "00003   ( 14 )" in row_text(grid, 9), screen_text(grid)

        # F4: the alphabetical list, typing letters jumps.
        s.keys("F4")
        s.wait_for_text("English Dictionary", line=1)
        grid = s.screen()
        assert "Apple pie" in row_text(grid, 2), screen_text(grid)
        s.keys(("-l", "th"))
        grid = s.wait_until(lambda g: "th" in row_text(g, 25))
        s.keys("Escape")
        s.wait_for_text("Подкрутка по", line=2)

        # Change phrase 2 (second row): Enter, then a new Russian first half.
        s.keys("Down", "Enter")
        s.wait_for_text("ИЗМЕНЕНИЕ ЗАПИСИ", line=25)
        s.keys("Enter", "Enter", "Enter", "C-Home", ("-l", "Пирог с яблоками"), "Enter", "Enter",
               "Enter")
        grid = s.wait_until(lambda g: any("Пирог с яблоками" in row_text(g, n) for n in range(3, 24)))

        # Delete phrase 1 with the confirmation.
        s.keys("Home", "Delete")
        s.wait_for_text("Подтвердите УДАЛЕНИЕ", line=25)
        s.keys("Enter")
        grid = s.wait_until(lambda g: "00002" in row_text(g, 3))

        s.keys("Escape")
        s.wait_for_text("АФФЕКТИВННЫЙ", line=6)
        s.keys("Escape")
        assert s.wait_exit() == 0

        # After a restart everything is there.
        s.start()
        s.wait_for_text("АФФЕКТИВННЫЙ", line=6)
        s.keys("Enter")
        grid = s.wait_for_text("Подкрутка по", line=2)
        assert "00002" in row_text(grid, 3), screen_text(grid)
        assert "Пирог с яблоками" in screen_text(grid)
        assert "00003" in row_text(grid, 6), screen_text(grid)
        s.keys("Escape")
        s.wait_for_text("АФФЕКТИВННЫЙ", line=6)
        s.keys("Escape")
        assert s.wait_exit() == 0

        check = s.data_tool("check")
        assert check.returncode == 0, check.stdout + check.stderr
        print("dictionary e2e: ok")
    finally:
        s.close()


if __name__ == "__main__":
    main(sys.argv[1])
