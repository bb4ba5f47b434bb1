"""In a window of 80 x 24, which tmux does not grow on request, the trainer says in
Russian and in English what it needs, and shows its screen once the window is 80 x 25."""

import sys

from tmux_harness import Session, screen_text


def main(build_dir):
    s = Session(build_dir, width=80, height=24)
    try:
        s.start()
        grid = s.wait_for_text("80 x 24")
        text = screen_text(grid)
        for needed in ("VESKA нужно окно терминала не меньше 80 x 25",
                       "VESKA needs a terminal window of at least 80 x 25",
                       "xterm -geometry 80x25"):
            assert needed in " ".join(text.split()), text

        s._tmux("resize-window", "-t", "main", "-x", "80", "-y", "25")
        s.wait_for_text("АФФЕКТИВННЫЙ", line=6)
        s.keys("Escape")
        assert s.wait_exit() == 0
        assert s.stty_unchanged(), "terminal modes were not restored"
        print("terminal size e2e: ok")
    finally:
        s.close()


if __name__ == "__main__":
    main(sys.argv[1])
