"""Speech without an audio device, as on a build machine: with speech on (which speaks
without waiting for the output check, so the audio libraries do try and complain) and
with the default auto, the trainer opens an answer window, which speaks, leaves the
exercise and ends with status 0; no complaint reaches the screen and the terminal is left
as it was. With speech on the review still says once that there is no sound, as with
auto. veska-data say ends at once, with status 0 where a device plays it, else 1 and
"no sound"."""

import os
import sys

from tmux_harness import Session, row_text, screen_text


def no_audio_device():
    """True where no sound card can be opened (as in CI): /dev/snd has no playback PCM."""
    try:
        return not any(name.startswith("pcm") and name.endswith("p")
                       for name in os.listdir("/dev/snd"))
    except OSError:
        return True

PHRASES = [
    (1, "Good morning!", "Доброе утро!", "02"),
    (2, "What luck!", "Вот повезло!", "02"),
]


def answer_window_round(s):
    s.keys("Down", "Down", "Enter")
    s.wait_for_text("ЗАНЯТИЯ")
    s.keys("Down", "Enter")
    s.wait_for_text("Выразить мысль по английски", line=1)
    s.wait_for_text("00001", line=3)
    s.keys("Enter")
    s.wait_until(lambda g: "Good morning!" in row_text(g, 4)[40:], timeout=3)
    grid = s.wait_until(lambda g: "Good morning!" not in row_text(g, 4)[40:], timeout=8)
    # Text written to the terminal behind the program's back lands at the cursor, which
    # stays in the last column: the frame's right edge must be whole.
    text = screen_text(grid)
    for n in range(1, 26):
        assert row_text(grid, n)[79:80] in ("║", "╢", "╗", "╝"), "line %d:\n%s" % (n, text)
    for junk in ("ALSA", "error", "pcm", "espeak"):
        assert junk not in text, "%r on the screen:\n%s" % (junk, text)
    assert "Выразить мысль по английски" in row_text(grid, 1), text
    s.back_to_main_menu()


def review_says_no_sound(s):
    """F2 opens the review; Esc on the empty answer shows the wording, which would be
    spoken: the line above the keys says there is no sound."""
    s.keys("Down", "Down", "Enter")
    s.wait_for_text("ЗАНЯТИЯ")
    s.keys("F2")
    s.wait_for_text("Повторение", line=1)
    s.keys("Escape")
    s.wait_for_text("Правильно:", line=11)
    s.wait_for_text("Нет звука", line=23)
    s.back_to_main_menu()


def main(build_dir):
    for mode in ("on", None):
        env = {"VESKA_SPEECH": mode} if mode else {}
        s = Session(build_dir, env=env)
        try:
            s.seed(PHRASES)
            s.start()
            s.wait_for_text("АФФЕКТИВННЫЙ", line=6)
            answer_window_round(s)
            if mode == "on" and no_audio_device():
                review_says_no_sound(s)
            s.keys("Escape")
            assert s.wait_exit() == 0, "speech %s" % mode
            assert s.stty_unchanged(), "speech %s" % mode
            if mode is None:
                said = s.data_tool("say", "--phrase", "2")
                assert said.returncode in (0, 1), said.stderr
                if said.returncode == 1:
                    assert "no sound" in said.stderr, said.stderr
        finally:
            s.close()
    print("speech e2e: ok")


if __name__ == "__main__":
    main(sys.argv[1])
