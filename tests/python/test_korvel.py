"""The Python module against the korvel program: the arrays it returns hold korvel's
pictures byte for byte, faults come back as korvel.SceneError with korvel's place and
words, progress callbacks and Ctrl-C cancel a render.

Run by ctest (python_api) with PYTHONPATH naming the build's python folder, KORVEL_BIN the
korvel program and KORVEL_SOURCE_DIR the source tree."""

import os
import re
import subprocess
import sys
import textwrap
import threading
from pathlib import Path

import numpy as np
import pytest

import korvel

KORVEL_BIN = os.environ["KORVEL_BIN"]
SOURCE_DIR = Path(os.environ["KORVEL_SOURCE_DIR"])
EXAMPLES = SOURCE_DIR / "examples"


def read_ppm(path):
    data = Path(path).read_bytes()
    match = re.match(rb"P6\n(\d+) (\d+)\n255\n", data)
    assert match, f"{path} is not a binary PPM file"
    width, height = int(match.group(1)), int(match.group(2))
    pixels = np.frombuffer(data[match.end():], dtype=np.uint8)
    assert pixels.size == width * height * 3, f"{path}: the pixels do not fill {width} x {height}"
    return pixels.reshape(height, width, 3)


def korvel_run(args, cwd):
    return subprocess.run([KORVEL_BIN, *args], cwd=cwd, capture_output=True, text=True, errors="replace",
                          timeout=300)


def korvel_picture(tmp_path, scene, *args):
    run = korvel_run(["-i", str(scene), "--ppm", "-o", "reference", *args], tmp_path)
    assert run.returncode == 0, run.stdout + run.stderr
    return read_ppm(tmp_path / "reference.ppm")


def first_line_place(diagnostic):
    match = re.match(r"(.*):(\d+):(\d+): error: (.*)", diagnostic.split("\n")[0])
    assert match, diagnostic
    return match.group(1), int(match.group(2)), int(match.group(3)), match.group(4)


# Each scan, random draws on several threads and on one, a region, a size: (scene, options,
# korvel's arguments for the same).
CASES = {
    "none-one-thread": ("haze.kvl", dict(width=40, height=30, threads=1), ["-r", "40", "30", "--threads", "1"]),
    "quick-asked": ("haze.kvl", dict(width=40, height=30, threads=2, antialias="quick"),
                    ["-r", "40", "30", "-aaq", "--threads", "2"]),
    "adaptive-and-jitter": ("glass.kvl", dict(width=48, height=36, threads=2), ["-r", "48", "36", "--threads", "2"]),
    "adaptive-distance": ("primitives.kvl", dict(width=40, height=30, threads=2, antialias="adaptive",
                                                 adaptive_distance=6),
                          ["-r", "40", "30", "-aaa", "6", "--threads", "2"]),
    "none-asked-smooth-shadows": ("shadows.kvl", dict(width=40, height=30, threads=2, antialias="none"),
                                  ["-r", "40", "30", "-aan", "--threads", "2"]),
    "jitter-asked": ("lights.kvl", dict(width=40, height=30, threads=2, jitter=True),
                     ["-r", "40", "30", "-j", "--threads", "2"]),
    "fuzzy-one-thread": ("reflection.kvl", dict(width=32, height=24, threads=1),
                         ["-r", "32", "24", "--threads", "1"]),
    "threads-picked-as-korvel": ("focus.kvl", dict(width=32, height=24), ["-r", "32", "24"]),
    "region": ("showcase.kvl", dict(width=64, height=48, threads=2, region=(10, 7, 50, 40)),
               ["-r", "64", "48", "--region", "10", "7", "50", "40", "--threads", "2"]),
    "region-one-thread": ("reflection.kvl", dict(width=48, height=36, threads=1, region=[0, 20, 48, 36]),
                          ["-r", "48", "36", "--region", "0", "20", "48", "36", "--threads", "1"]),
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_picture_is_korvels(tmp_path, name):
    scene_name, options, args = CASES[name]
    scene_path = EXAMPLES / scene_name
    expected = korvel_picture(tmp_path, scene_path, *args)
    scene = korvel.Scene.from_file(str(scene_path))
    picture = scene.render(**options)
    assert picture.dtype == np.uint8
    assert picture.shape == expected.shape
    assert np.array_equal(picture, expected)
    # Once more from the same scene, and through korvel.render.
    assert np.array_equal(scene.render(**options), expected)
    assert np.array_equal(korvel.render(str(scene_path), **options), expected)


@pytest.mark.parametrize("name", ["none-one-thread", "adaptive-and-jitter", "none-asked-smooth-shadows", "region"])
def test_fast_search_gives_korvels_picture(tmp_path, monkeypatch, name):
    # The second hierarchy for these small scenes too (they are otherwise left to the walk).
    monkeypatch.setenv("KORVEL_FAST_SEARCH_FEWEST", "0")
    scene_name, options, args = CASES[name]
    expected = korvel_picture(tmp_path, EXAMPLES / scene_name, *args)
    picture = korvel.render(str(EXAMPLES / scene_name), fast_search=True, **options)
    assert np.array_equal(picture, expected)


def test_two_scenes_rendered_at_once_on_two_threads(tmp_path):
    jobs = {"glass.kvl": (dict(width=40, height=30, threads=2), ["-r", "40", "30", "--threads", "2"]),
            "shadows.kvl": (dict(width=36, height=28, threads=2, antialias="adaptive"),
                            ["-r", "36", "28", "-aaa", "8", "--threads", "2"])}
    jobs["shadows.kvl"][0]["adaptive_distance"] = 8
    expected = {name: korvel_picture(tmp_path, EXAMPLES / name, *args) for name, (_, args) in jobs.items()}
    results, failures = {}, []

    def work(name):
        try:
            results[name] = korvel.Scene.from_file(str(EXAMPLES / name)).render(**jobs[name][0])
        except Exception as error:  # reported below, on the test's thread
            failures.append(error)

    threads = [threading.Thread(target=work, args=(name,)) for name in jobs]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
    for name in jobs:
        assert np.array_equal(results[name], expected[name]), name


def test_scene_text_finds_its_includes_in_base_dir(tmp_path):
    # The example's own includes, and its camera and settings in a file of their own.
    folder = tmp_path / "scenes"
    folder.mkdir()
    for example in EXAMPLES.glob("*.kvl"):
        (folder / example.name).write_text(example.read_text())
    text = (EXAMPLES / "primitives.kvl").read_text()
    cut = text.index("\nlight")
    (folder / "head.kvl").write_text(text[:cut + 1])
    body = 'include "head.kvl"\n' + text[cut + 1:]
    (folder / "scene.kvl").write_text(body)
    before = sorted(p.name for p in folder.iterdir())
    expected = korvel_picture(tmp_path, folder / "scene.kvl", "-r", "32", "24", "--threads", "2")
    scene = korvel.Scene.from_text(body, str(folder))
    assert (scene.width, scene.height) == (480, 360)
    assert np.array_equal(scene.render(width=32, height=24, threads=2), expected)
    assert sorted(p.name for p in folder.iterdir()) == before


FAULTS = {
    "missing-value": "sphere {\n  center <0 0 0>\n  radius\n}\n",
    "unknown-word": "spehre { center <0 0 0> radius 1 }\n",
    "bad-include": 'include "nowhere.kvl"\n',
}

SCENE_HEAD = ('camera {\n  position <0 -10 0>\n  look_at <0 0 0>\n}\n'
              'settings {\n  display 20 10\n  output_name "out"\n  output_type "ppm"\n}\n'
              'surface {\n  color 1 1 1\n}\nlight {\n  position <0 -5 5>\n  color 1 1 1\n}\n')


@pytest.mark.parametrize("name", sorted(FAULTS))
def test_scene_error_carries_korvels_place_and_words(tmp_path, name):
    path = tmp_path / "scene.kvl"
    path.write_text(SCENE_HEAD + FAULTS[name])
    run = korvel_run(["-i", str(path)], tmp_path)
    assert run.returncode != 0
    file, line, column, message = first_line_place(run.stderr)
    with pytest.raises(korvel.SceneError) as caught:
        korvel.Scene.from_file(str(path))
    error = caught.value
    assert (error.file, error.line, error.column, error.message) == (file, line, column, message)
    assert error.diagnostic == run.stderr
    assert str(error) == run.stderr.split("\n")[0]
    # The same text read from memory: placed in the text, no file.
    with pytest.raises(korvel.SceneError) as caught:
        korvel.Scene.from_text(SCENE_HEAD + FAULTS[name], str(tmp_path))
    error = caught.value
    assert (error.file, error.line, error.column, error.message) == ("", line, column, message)
    assert error.diagnostic == run.stderr.replace(str(path), "<text>")


def test_missing_file_is_a_scene_error(tmp_path):
    with pytest.raises(korvel.SceneError) as caught:
        korvel.render(str(tmp_path / "absent.kvl"))
    assert caught.value.file == str(tmp_path / "absent.kvl")
    assert caught.value.line == 0
    assert "cannot open" in caught.value.message


@pytest.mark.parametrize("options, error", [
    (dict(region=(0, 0, 500, 10)), korvel.SceneError),
    (dict(region=(5, 5, 5, 9)), korvel.SceneError),
    (dict(width=0), korvel.SceneError),
    (dict(region=(0, 0, 5)), ValueError),
    (dict(antialias="sharp"), ValueError),
    (dict(threads=-1), korvel.SceneError),
    (dict(progress=3), TypeError),
])
def test_options_that_cannot_be_rendered_are_refused(options, error):
    scene = korvel.Scene.from_file(str(EXAMPLES / "haze.kvl"))
    with pytest.raises(error):
        scene.render(**{"width": 20, "height": 10, **options})


def test_progress_reaches_the_end_in_order():
    shares = []
    picture = korvel.render(str(EXAMPLES / "haze.kvl"), width=20, height=12, threads=2, progress=shares.append)
    assert picture.shape == (12, 20, 3)
    assert len(shares) == 12
    assert shares == sorted(shares)
    assert shares[-1] == 1.0


def test_progress_returning_false_cancels():
    calls = []

    def cancel(done):
        calls.append(done)
        return False

    scene = korvel.Scene.from_file(str(EXAMPLES / "glass.kvl"))
    with pytest.raises(korvel.RenderCancelled):
        scene.render(threads=2, progress=cancel)
    assert len(calls) == 1
    # The scene renders after a cancelled render.
    assert scene.render(width=8, height=6, threads=2).shape == (6, 8, 3)


def test_exception_in_progress_cancels_and_propagates():
    def fail(done):
        raise LookupError("from the callback")

    with pytest.raises(LookupError, match="from the callback"):
        korvel.render(str(EXAMPLES / "glass.kvl"), threads=2, progress=fail)


# Ctrl-C in a Python of its own: pytest takes SIGINT as the end of the session. The child
# prints what became of the render; an interrupt that did not cancel would leave a render of
# minutes, ended by the time limit.
CTRL_C = textwrap.dedent("""
    import os, signal, sys, threading
    import korvel
    scene = korvel.Scene.from_file(sys.argv[1])
    rows = []
    def progress(done):
        if not rows:
            os.kill(os.getpid(), signal.SIGINT)
        rows.append(done)
    try:
        if sys.argv[2] == "callback":
            scene.render(width=4000, height=3000, threads=2, progress=progress)
        else:
            threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
            scene.render(width=4000, height=3000, threads=2)
        print("finished")
    except KeyboardInterrupt:
        print("interrupted", len(rows))
""")


@pytest.mark.parametrize("how", ["callback", "no-callback"])
def test_ctrl_c_cancels_the_render(how):
    run = subprocess.run([sys.executable, "-c", CTRL_C, str(EXAMPLES / "showcase.kvl"), how],
                         capture_output=True, text=True, timeout=120, env=os.environ)
    assert run.returncode == 0, run.stderr
    words = run.stdout.split()
    assert words[0] == "interrupted", run.stdout
    # The rows finished after the interrupt: those the threads were on, and those done
    # before the waiting thread looked.
    assert int(words[1]) < 1500


def test_version_is_korvels(tmp_path):
    run = korvel_run(["--version"], tmp_path)
    assert run.stdout == f"korvel {korvel.__version__}\n"


def quantised(values):
    """The bytes of korvel's colour-to-byte conversion: the integer part of value * 255,
    0 below 0 (and for not-a-number), 255 from 1 up."""
    scaled = values.astype(np.float64) * 255.0
    return np.where(scaled > 0.0, np.minimum(np.floor(np.nan_to_num(scaled)), 255.0), 0.0).astype(np.uint8)


def test_hdr_values_quantise_to_korvels_picture(tmp_path):
    # No anti-aliasing: each byte of korvel's picture is its float value quantised.
    scene = korvel.Scene.from_file(str(EXAMPLES / "haze.kvl"))
    hdr = scene.render(width=40, height=30, threads=2, antialias="none", hdr=True)
    assert hdr.dtype == np.float32 and hdr.shape == (30, 40, 4)
    expected = korvel_picture(tmp_path, EXAMPLES / "haze.kvl", "-r", "40", "30", "-aan", "--threads", "2")
    np.testing.assert_array_equal(quantised(hdr[..., :3]), expected)
    depth = hdr[..., 3]
    assert np.all(depth > 0) and np.isfinite(depth).any()
    # The same values for a region, and on one thread (the scene draws nothing).
    part = scene.render(width=40, height=30, threads=1, antialias="none", region=(5, 4, 33, 27), hdr=True)
    np.testing.assert_array_equal(part, hdr[4:27, 5:33])


def test_hdr_keeps_colours_above_one(tmp_path):
    text = textwrap.dedent("""\
        camera { position <0 -10 0> look_at <0 0 0> }
        settings { display 24 18 output_name "x" output_type "ppm" background 0.5 0.25 1 }
        surface { color 1 1 1 ambient 0.2 diffuse 0.8 }
        light { position <-10 -10 10> color 4 4 4 attenuation_type "none" }
        sphere { center <0 0 0> radius 3 }
        """)
    hdr = korvel.Scene.from_text(text).render(hdr=True)
    picture = korvel.Scene.from_text(text).render()
    bright = hdr[..., :3] > 1.0
    assert bright.any()
    assert np.all(picture[bright] == 255)
    np.testing.assert_array_equal(hdr[0, 0], np.array([0.5, 0.25, 1.0, np.inf], dtype=np.float32))
