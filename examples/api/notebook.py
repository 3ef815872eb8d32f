# %% [markdown]
# # KORVEL from Python
#
# A scene read once and rendered several ways, each picture a NumPy array of shape
# (height, width, 3) and type uint8. Runs as a plain script, or cell by cell in Jupyter or
# an editor that knows `# %%` cells (with the build's module on the path):
#
#     PYTHONPATH=build/python /usr/bin/python3 examples/api/notebook.py
#
# With matplotlib the pictures are shown (inline in a notebook; outside one they go to
# korvel-notebook.png); without it they are written as binary PPM files to the working
# folder.

# %%
import sys
from pathlib import Path

import numpy as np

import korvel

here = Path(__file__).resolve().parent if "__file__" in globals() else Path.cwd()
examples = here.parent if (here.parent / "showcase.kvl").exists() else Path("examples")
print("KORVEL", korvel.__version__)

# %% [markdown]
# Read the scene once. A fault in it raises `korvel.SceneError`, which carries the file,
# line, column and message, and the text the `korvel` program prints.

# %%
scene = korvel.Scene.from_file(str(examples / "showcase.kvl"))
print("the scene's own size:", scene.width, "x", scene.height)

# %% [markdown]
# Render it small, on two threads, with a progress callback (return False from it to
# cancel; Ctrl-C cancels too).

# %%
def progress(done):
    print(f"\r{done:6.1%}", end="", file=sys.stderr)

picture = scene.render(width=320, height=240, threads=2, progress=progress)
print(file=sys.stderr)
print(picture.shape, picture.dtype)

# %% [markdown]
# A region of a larger picture, and the same scene without anti-aliasing: the region's
# pixels are those of the whole picture.

# %%
detail = scene.render(width=640, height=480, threads=2, region=(200, 150, 440, 330))
plain = scene.render(width=320, height=240, threads=2, antialias="none")
print("region", detail.shape, "- mean brightness with and without anti-aliasing:",
      round(float(picture.mean()), 2), round(float(plain.mean()), 2))

# %% [markdown]
# A scene written in the notebook itself; its includes are found in `base_dir`.

# %%
text = """
include "colors.kvl"
camera { position <0 -8 3> look_at <0 0 1> }
settings { display 160 120 output_name "inline" output_type "ppm" antialiasing "quick" }
surface { color #stone ambient 0.2 diffuse 0.8 }
plane { normal <0 0 1> distance 0 }
surface { color #red ambient 0.1 diffuse 0.6 specular 0.6 roughness 40 reflection 0.3 }
sphere { center <0 0 1> radius 1 }
light { position <-5 -5 8> color 1 1 1 }
"""
try:
    inline = korvel.Scene.from_text(text, base_dir=str(examples)).render(threads=2)
except korvel.SceneError as error:
    print(error.diagnostic, file=sys.stderr)
    raise

# %% [markdown]
# Show them.

# %%
pictures = {"showcase": picture, "region": detail, "plain": plain, "inline": inline}
try:
    import matplotlib
    if "ipykernel" not in sys.modules:
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError:
    plt = None

if plt is not None:
    figure, axes = plt.subplots(1, len(pictures), figsize=(4 * len(pictures), 3))
    for axis, (name, rgb) in zip(axes, pictures.items()):
        axis.imshow(rgb)
        axis.set_title(name)
        axis.axis("off")
    if "ipykernel" in sys.modules:
        plt.show()
    else:
        figure.savefig("korvel-notebook.png", bbox_inches="tight")
        print("wrote korvel-notebook.png")
else:
    for name, rgb in pictures.items():
        height, width, _ = rgb.shape
        with open(f"korvel-{name}.ppm", "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % (width, height))
            out.write(np.ascontiguousarray(rgb).tobytes())
        print(f"wrote korvel-{name}.ppm")
