"""F7 in the phrase list in a real terminal: the window asks for a text, Cyrillic typed in
UTF-8 finds its phrase (capitals and ё aside) and pages to it, an empty text searches
again, no match says so on line 24; veska-data find lists the same phrases."""

import sys

from tmux_harness import Session, row_text, screen_text


def main(build_dir):
    s = Session(build_dir)
    try:
        phrases = [(n, "phrase %d" % n, "фраза %d" % n, "01") for n in range(1, 31)]
        phrases[14] = (15, "A fir tree", "Ёлка в лесу", "01")
        phrases[24] = (25, "Another fir tree", "Ещё одна ёлка", "01")
        s.seed(phrases)
        s.start()
        s.wait_for_text("АФФЕКТИВННЫЙ", line=6)
        s.keys("Enter")
        s.wait_for_text("Подкрутка по", line=2)

        s.keys("F7")
        s.wait_for_text("Поиск фразы", line=11)
        s.keys(("-l", "ЕЛКА"), "Enter")
        grid = s.wait_until(lambda g: "00015" in row_text(g, 3))
        assert "Поиск фразы" not in screen_text(grid), screen_text(grid)

        # Enter on an empty text: the next one, phrase 25 (the last page, 24 to 30).
        s.keys("F7")
        s.wait_for_text("Поиск фразы", line=11)
        s.keys("Enter")
        grid = s.wait_until(lambda g: "00024" in row_text(g, 3))

        s.keys("F7")
        s.wait_for_text("Поиск фразы", line=11)
        s.keys(("-l", "zzz"), "Enter")
        grid = s.wait_for_text('Не найдено: "zzz"', line=24)
        assert "00024" in row_text(grid, 3), screen_text(grid)

        s.back_to_main_menu()
        s.keys("Escape")
        assert s.wait_exit() == 0

        found = s.data_tool("find", "ёлка")
        assert found.returncode == 0, found.stderr
        assert found.stdout == ("number\tenglish\trussian\taffect\n"
                                "15\tA fir tree\tЁлка в лесу\t01\n"
                                "25\tAnother fir tree\tЕщё одна ёлка\t01\n"), found.stdout
        none = s.data_tool("find", "zzz")
        assert none.returncode == 1 and none.stdout == "", none.stdout + none.stderr
        assert "no phrase contains 'zzz'" in none.stderr, none.stderr
    finally:
        s.close()
    print("phrase_search_e2e: ok")


if __name__ == "__main__":
    main(sys.argv[1])
